// Cortex-M4 system registers (System Control Space): SysTick, NVIC, SCB.
#pragma once

#include <cstdint>

namespace potlamp::cortex_m4 {

// The System Control Space block that holds SysTick, the NVIC and the SCB.
inline constexpr std::uint32_t SCS_START = 0xE000E000u;
inline constexpr std::uint32_t SCS_SIZE = 0x00001000u;

// SysTick
inline constexpr std::uint32_t SYST_CSR = 0xE000E010u;
inline constexpr std::uint32_t SYST_RVR = 0xE000E014u;
inline constexpr std::uint32_t SYST_CVR = 0xE000E018u;
inline constexpr std::uint32_t SYST_CALIB = 0xE000E01Cu;
inline constexpr std::uint32_t SYST_CSR_ENABLE = 1u << 0;
inline constexpr std::uint32_t SYST_CSR_TICKINT = 1u << 1;
inline constexpr std::uint32_t SYST_CSR_CLKSOURCE = 1u << 2;  // 1: processor clock
inline constexpr std::uint32_t SYST_CSR_COUNTFLAG = 1u << 16;

// NVIC: one bit per external interrupt in each 32-bit word; one priority byte per interrupt.
inline constexpr std::uint32_t NVIC_ISER = 0xE000E100u;
inline constexpr std::uint32_t NVIC_ICER = 0xE000E180u;
inline constexpr std::uint32_t NVIC_ISPR = 0xE000E200u;
inline constexpr std::uint32_t NVIC_ICPR = 0xE000E280u;
inline constexpr std::uint32_t NVIC_IABR = 0xE000E300u;
inline constexpr std::uint32_t NVIC_IPR = 0xE000E400u;   // byte access, IPR + irq
inline constexpr std::uint32_t NVIC_STIR = 0xE000EF00u;  // software trigger: write irq number

// SCB
inline constexpr std::uint32_t SCB_ICSR = 0xE000ED04u;
inline constexpr std::uint32_t SCB_ICSR_PENDSVSET = 1u << 28;
inline constexpr std::uint32_t SCB_ICSR_PENDSVCLR = 1u << 27;
inline constexpr std::uint32_t SCB_ICSR_PENDSTSET = 1u << 26;
inline constexpr std::uint32_t SCB_ICSR_PENDSTCLR = 1u << 25;
inline constexpr std::uint32_t SCB_VTOR = 0xE000ED08u;
inline constexpr std::uint32_t SCB_AIRCR = 0xE000ED0Cu;
inline constexpr std::uint32_t SCB_SHPR2 = 0xE000ED1Cu;  // byte 3: SVCall priority
inline constexpr std::uint32_t SCB_SHPR3 = 0xE000ED20u;  // byte 2: PendSV, byte 3: SysTick
inline constexpr std::uint32_t SCB_SHPR_SVCALL = 0xE000ED1Fu;
inline constexpr std::uint32_t SCB_SHPR_PENDSV = 0xE000ED22u;
inline constexpr std::uint32_t SCB_SHPR_SYSTICK = 0xE000ED23u;
inline constexpr std::uint32_t SCB_CPACR = 0xE000ED88u;

// Exception numbers.
inline constexpr unsigned EXC_SVCALL = 11;
inline constexpr unsigned EXC_PENDSV = 14;
inline constexpr unsigned EXC_SYSTICK = 15;
inline constexpr unsigned FIRST_IRQ_VECTOR = 16;

}  // namespace potlamp::cortex_m4
