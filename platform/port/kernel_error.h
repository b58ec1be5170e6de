// Misuse that the kernel detects, and the one hook through which it reports each. The kernel
// calls kernel_error(); each build implements it: the simulated board prints the report with the
// virtual time and the host program ends with its own exit status, the board image keeps it
// where a debugger (or image mode) finds it. A refused call then returns its error; a stack
// overflow and a failed start-up halt.
#pragma once

#include <cstdint>

namespace potlamp::port {

enum class KernelError : std::uint8_t {
  // A handler at a level the kernel's critical sections do not mask called a kernel service: it
  // may have interrupted the kernel halfway through a change. The call is refused.
  service_from_unmasked_handler,
  // A handler called a service that blocks or creates a task. The call is refused.
  call_from_handler,
  // The fill pattern at the bottom of a task's stack was overwritten, seen at a task switch. The
  // memory below it may be damaged: the kernel halts.
  stack_overflow,
  // Start-up: an auto-start task of the task list could not be created (task_name is its
  // template's, code the creation's error, stack_bytes its stack, pool_free_bytes what the pool
  // had left). The kernel halts.
  task_not_created,
  // Start-up: the kernel's own tasks (initialisation and idle) could not be created. It halts.
  kernel_tasks_not_created,
  // Start-up: the task list's lowest priority (in level) leaves no room below it for the
  // kernel's own two tasks (code holds the number of priority levels). It halts.
  priorities_exhausted,
};

struct KernelErrorReport {
  KernelError error;
  const char *service;    // the service called; nullptr for a stack overflow
  std::uint32_t task_id;  // the running task (for an overflow, the task whose stack it is)
  const char *task_name;
  std::uint32_t vector;           // the running handler's exception number; 0 in task code
  std::uint32_t level;            // that handler's priority level
  std::uint32_t kernel_level;     // the most urgent level the kernel's critical sections mask
  std::uint32_t code;             // start-up: the error of the task's creation
  std::uint32_t stack_bytes;      // start-up: the stack the task asked for
  std::uint32_t pool_free_bytes;  // start-up: what the kernel's pool had left
};

void kernel_error(const KernelErrorReport &report);

}  // namespace potlamp::port

namespace potlamp::kernel {
// Reports the kernel has made since start-up.
std::uint32_t errors_reported();
}  // namespace potlamp::kernel
