// Host stacks for the simulated processor's contexts, and switching between them. Switches are
// announced to AddressSanitizer and stacks registered with valgrind, so both follow them.
#pragma once

#include <cstddef>

#include "port_context.h"

namespace potlamp::port::host {

// Drops every context: all stacks free, the harness context current.
void fibers_reset();

// Prepares `context` to run entry(argument) on a free host stack. False when none is free.
bool fiber_create(TaskContext &context, void (*entry)(void *), void *argument);
void fiber_release(TaskContext &context);

// Switches from the running context (saved into `from`, or dropped when null) to `to`.
void fiber_switch(TaskContext *from, TaskContext &to);

TaskContext &harness_context();
TaskContext *running_context();

// Deepest use of a task's host stack so far, in bytes (stacks are filled with a pattern).
std::size_t fiber_stack_high_water(const TaskContext &context);
// True when the fill pattern of the guard band at the bottom of the task's host stack is gone.
bool fiber_stack_overflowed(const TaskContext &context);
// The size of every host stack, and the lowest byte of the one `context` runs on (nullptr for
// the harness), for tests that damage a stack on purpose.
std::size_t fiber_stack_size();
unsigned char *fiber_stack_bottom(const TaskContext &context);

}  // namespace potlamp::port::host
