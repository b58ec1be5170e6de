// The Cortex-M4 core peripherals the kernel drives (NVIC, SysTick, PendSV): one implementation in
// platform/cpu for both ports, through the register accessors.
#pragma once

#include <cstdint>

namespace potlamp::port {

// Asks for a context switch (pends PendSV). It happens as soon as no interrupt handler is active
// and interrupts are not masked: the port then calls kernel::switch_context_hook().
void request_switch();

// Programs the core's tick timer for `hz` interrupts per second from the board's core clock.
void start_tick(std::uint32_t hz);
// The exception (vector-table entry) by which the tick timer interrupts: SysTick.
inline constexpr std::uint32_t kTickVector = 15;

}  // namespace potlamp::port

namespace potlamp::cpu {
// Every interrupt at level 6 and disabled, SysTick at the kernel's level, PendSV the least urgent.
void init_exceptions(std::uint32_t kernel_level);
// The priority level (0 most urgent .. 7) that exception `vector` is set to; NMI and hard fault,
// whose priority is fixed above every level, count as 0.
std::uint32_t exception_level(std::uint32_t vector);
}  // namespace potlamp::cpu
