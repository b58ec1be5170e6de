// The interface between the portable kernel and a processor port. Each port (host, cortex_m4)
// implements every function here; the kernel calls nothing else that differs between builds.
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

// Asks for a context switch (shared Cortex-M4 code in platform/cpu: pends PendSV). It happens as soon as no interrupt handler is active and interrupts
// are not masked (a PendSV-style request): the port then calls kernel::switch_context_hook().
void request_switch();

// Interrupt masking by level (0 most urgent .. 7): masks every level from `level` to 7.
// mask_from(0) is "unmask everything".
void mask_from(std::uint32_t level);
void unmask_all();

// Programs the core's tick timer for `hz` interrupts per second from the board's core clock
// (shared Cortex-M4 code in platform/cpu).
void start_tick(std::uint32_t hz);

// Wait for the next interrupt (the idle task's loop body).
void idle();
// Called inside a busy-wait on a device flag: on the board a no-op, on the host it advances
// virtual time to the next event so that the flag can change.
void spin();
// Stops the system for good (silent halt): interrupts off, nothing runs again.
[[noreturn]] void halt();

// Marks where a task starts and stops running, for the host's view of the running task.
void task_switched(std::uint32_t task_id, const char *name);

}  // namespace potlamp::port

namespace potlamp::board {
// The core clock the board runs at, for the tick timer (board support).
std::uint32_t core_clock_hz();
}  // namespace potlamp::board

namespace potlamp::cpu {
// Every interrupt at level 6 and disabled, SysTick at the kernel's level, PendSV the least urgent.
void init_exceptions(std::uint32_t kernel_level);
}  // namespace potlamp::cpu

namespace potlamp::kernel {
// Called by the port when a requested switch is taken: saves nothing itself, returns the context
// to save the running task into (a dying task's too: its memory is freed only once it is off its
// stack) and the one to resume.
struct SwitchPair {
  port::TaskContext *from;
  port::TaskContext *to;
};
SwitchPair switch_context_hook();
// Called by the port for every interrupt or exception the kernel dispatches (exception number).
void dispatch_interrupt(std::uint32_t vector);
}  // namespace potlamp::kernel
