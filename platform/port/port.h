// The interface between the portable kernel and a processor port. Each port (host, cortex_m4)
// implements every function here. With cpu.h (the core peripherals both ports share) it is all
// the kernel calls that differs between builds; the port calls back through kernel_callbacks.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port_context.h"  // the port's TaskContext, from the port's own folder

namespace potlamp::port {

using TaskEntry = void (*)(void *argument);

// Builds a new task's context so that its first switch-in runs entry(argument). `stack` and
// `stack_size` are the stack the kernel took from its pool for the task (a port may run the task
// on a larger stack of its own, as the host does, while the kernel still accounts this one).
// False when the port has no room for another task (the host's own stacks are all in use).
bool init_task_context(TaskContext &context, void *stack, std::size_t stack_size, TaskEntry entry,
                       void *argument);
// The task will never run again; releases what init_task_context took.
void release_task_context(TaskContext &context);

// Starts scheduling with `first` running, interrupts unmasked. Never returns.
[[noreturn]] void start_first_task(TaskContext &first);

// Takes the switch requested through cpu.h now, whatever the running task's mask: the task has
// blocked, and the others run with masks of their own. Returns when the task runs again (the
// kernel's switch has then set its mask back).
void switch_away();

// The stack a task really runs on: the kernel's own on the board, a larger one of the port's on
// the host. Filled with a pattern when the task is created; overflowed when the pattern at its
// bottom is gone (checked at every switch, so it must be cheap); used is the depth from its top
// to the deepest byte ever written.
bool stack_overflowed(const TaskContext &context);
std::size_t stack_used(const TaskContext &context);
std::size_t stack_size(const TaskContext &context);

// Interrupt masking by level (0 most urgent .. 7): masks every level from `level` to 7.
// mask_from(0) is "unmask everything".
void mask_from(std::uint32_t level);
void unmask_all();

// Wait for the next interrupt (the idle task's loop body).
void idle();
// Called inside a busy-wait on a device flag: on the board a no-op, on the host it advances
// virtual time to the next event so that the flag can change.
void spin();
// Why the firmware stops the system for good.
enum class HaltReason : std::uint8_t {
  stack_overflow,   // the kernel found a task's stack overflowed (reported first)
  startup_failure,  // the kernel could not start (reported first)
  fault,            // a fault handler was entered (the board's HardFault)
  task_returned,    // a task's entry returned where nothing takes it back (a port's task frame)
  firmware_exit,    // the C library's _exit, a pure virtual call
  unreachable,      // code the kernel never reaches, reached
};
// Stops the system for good: interrupts off, nothing runs again. The port tells the board (the
// simulated one, or image mode through its seam) why.
[[noreturn]] void halt(HaltReason reason);

// The running task changed to `task_id` (its template's name, its context): for the simulated
// board's view of the running task, and on the board for image mode's (image_seam.h).
void task_switched(std::uint32_t task_id, const char *name, const TaskContext &context);

}  // namespace potlamp::port
