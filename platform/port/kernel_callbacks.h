// The kernel's entry points that a port calls.
#pragma once

#include <cstdint>

#include "port_context.h"  // the port's TaskContext, from the port's own folder

namespace potlamp::kernel {
// Called by the port when a requested switch is taken: saves nothing itself, returns the context
// to save the running task into (a dying task's too: its memory is freed only once it is off its
// stack) and the one to resume, and leaves the interrupt mask as the resumed task had it.
struct SwitchPair {
  port::TaskContext *from;
  port::TaskContext *to;
};
SwitchPair switch_context_hook();
// Called by the port for every interrupt or exception the kernel dispatches (exception number).
void dispatch_interrupt(std::uint32_t vector);
}  // namespace potlamp::kernel
