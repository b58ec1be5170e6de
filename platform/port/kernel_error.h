// Misuse that the kernel detects, and the one hook through which it reports each. The kernel
// calls kernel_error(); each build implements it: the simulated board prints the report with the
// virtual time and the host program ends with its own exit status, the board image keeps it
// where a debugger finds it. A refused call then returns its error; a stack overflow halts.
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
};

struct KernelErrorReport {
  KernelError error;
  const char *service;    // the service called; nullptr for a stack overflow
  std::uint32_t task_id;  // the running task (for an overflow, the task whose stack it is)
  const char *task_name;
  std::uint32_t vector;        // the running handler's exception number; 0 in task code
  std::uint32_t level;         // that handler's priority level
  std::uint32_t kernel_level;  // the most urgent level the kernel's critical sections mask
};

void kernel_error(const KernelErrorReport &report);

}  // namespace potlamp::port

namespace potlamp::kernel {
// Reports the kernel has made since start-up.
std::uint32_t errors_reported();
}  // namespace potlamp::kernel
