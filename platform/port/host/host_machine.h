// What the host port needs from the simulated board. The board (sim/) implements these; the
// port never includes a board header, so dependencies keep pointing from sim to platform.
#pragma once

#include <cstdint>

#include "kernel_error.h"
#include "port.h"

namespace potlamp::host_machine {

// Register bus: dispatches by address to the peripheral models. `bytes` is 1 or 4.
std::uint32_t bus_read(std::uint32_t address, unsigned bytes);
void bus_write(std::uint32_t address, std::uint32_t value, unsigned bytes);

// The processor's BASEPRI changed (the port's interrupt masking).
void set_basepri(std::uint8_t basepri);
// Exceptions (PendSV 14, SysTick 15, IRQs 16 and up). Returns the exception that the processor
// takes now: pending, enabled, and more urgent (smaller priority register value) than both every
// active exception and a non-zero BASEPRI; or -1 when there is none. Asked at every platform call:
// the answer "none" costs a load and a branch.
int take_exception();
// The port has run exception `n` to its end.
void exception_return(int n);

// Advances virtual time to the next scheduled event and runs it (and every other event due at
// that time). When the next event lies beyond the time the harness asked for, hands control
// back to the harness first and continues when resumed.
void advance_time();

// The processor made `platform_calls` platform calls without virtual time passing: a loop that
// never waits. Ends the run with its report; the processor never runs again.
[[noreturn]] void runaway(std::uint64_t platform_calls);

// The processor powered on to run the firmware on the host.
void powered_on();

// The firmware halted the board (port.h): the run ends there.
void halted(port::HaltReason reason);

// The running task changed (0 and "" while no task runs, before the kernel starts).
void task_switched(std::uint32_t task_id, const char *name);

// The kernel reported a misuse (kernel_error.h): the board tells the user and keeps count.
void kernel_error(const port::KernelErrorReport &report);

}  // namespace potlamp::host_machine
