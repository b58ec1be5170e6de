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
inline constexpr std::uint32_t SCB_CPUID = 0xE000ED00u;
inline constexpr std::uint32_t SCB_SCR = 0xE000ED10u;
inline constexpr std::uint32_t SCB_SCR_SLEEPONEXIT = 1u << 1;
inline constexpr std::uint32_t SCB_SCR_SEVONPEND = 1u << 4;
inline constexpr std::uint32_t SCB_CCR = 0xE000ED14u;
inline constexpr std::uint32_t SCB_CCR_UNALIGN_TRP = 1u << 3;
inline constexpr std::uint32_t SCB_CCR_DIV_0_TRP = 1u << 4;
inline constexpr std::uint32_t SCB_CCR_STKALIGN = 1u << 9;
inline constexpr std::uint32_t SCB_SHPR1 = 0xE000ED18u;  // MemManage, BusFault, UsageFault
// System handler control and state: the configurable faults' enables (bits 16-18) over the
// active and pending bits of the system exceptions.
inline constexpr std::uint32_t SCB_SHCSR = 0xE000ED24u;
inline constexpr std::uint32_t SCB_SHCSR_MEMFAULTENA = 1u << 16;
inline constexpr std::uint32_t SCB_SHCSR_BUSFAULTENA = 1u << 17;
inline constexpr std::uint32_t SCB_SHCSR_USGFAULTENA = 1u << 18;
// Fault status (write one to clear) and fault addresses.
inline constexpr std::uint32_t SCB_CFSR = 0xE000ED28u;
inline constexpr std::uint32_t SCB_HFSR = 0xE000ED2Cu;
inline constexpr std::uint32_t SCB_DFSR = 0xE000ED30u;
inline constexpr std::uint32_t SCB_MMFAR = 0xE000ED34u;
inline constexpr std::uint32_t SCB_BFAR = 0xE000ED38u;
inline constexpr std::uint32_t SCB_AFSR = 0xE000ED3Cu;
// CFSR: MemManage status in bits 0-7, BusFault in 8-15, UsageFault in 16-31.
inline constexpr std::uint32_t CFSR_IACCVIOL = 1u << 0;
inline constexpr std::uint32_t CFSR_MMARVALID = 1u << 7;
inline constexpr std::uint32_t CFSR_IBUSERR = 1u << 8;
inline constexpr std::uint32_t CFSR_PRECISERR = 1u << 9;
inline constexpr std::uint32_t CFSR_UNSTKERR = 1u << 11;
inline constexpr std::uint32_t CFSR_STKERR = 1u << 12;
inline constexpr std::uint32_t CFSR_BFARVALID = 1u << 15;
inline constexpr std::uint32_t CFSR_UNDEFINSTR = 1u << 16;
inline constexpr std::uint32_t CFSR_INVSTATE = 1u << 17;
inline constexpr std::uint32_t CFSR_INVPC = 1u << 18;
inline constexpr std::uint32_t CFSR_NOCP = 1u << 19;
inline constexpr std::uint32_t CFSR_UNALIGNED = 1u << 24;
inline constexpr std::uint32_t CFSR_DIVBYZERO = 1u << 25;
inline constexpr std::uint32_t HFSR_VECTTBL = 1u << 1;
inline constexpr std::uint32_t HFSR_FORCED = 1u << 30;
inline constexpr std::uint32_t HFSR_DEBUGEVT = 1u << 31;
// Debug exception and monitor control: TRCENA switches the DWT and ITM on.
inline constexpr std::uint32_t DEMCR = 0xE000EDFCu;
inline constexpr std::uint32_t DEMCR_TRCENA = 1u << 24;
inline constexpr std::uint32_t ICTR = 0xE000E004u;
// Floating-point context control, address and default status (the FP extension).
inline constexpr std::uint32_t FPCCR = 0xE000EF34u;
inline constexpr std::uint32_t FPCAR = 0xE000EF38u;
inline constexpr std::uint32_t FPDSCR = 0xE000EF3Cu;
inline constexpr std::uint32_t FPCCR_RESET = 0xC0000000u;  // ASPEN, LSPEN

// The default memory map's execute-never regions: peripherals, external devices, the system.
inline constexpr std::uint32_t XN_PERIPHERAL_START = 0x40000000u;
inline constexpr std::uint32_t XN_PERIPHERAL_END = 0x5FFFFFFFu;
inline constexpr std::uint32_t XN_DEVICE_START = 0xA0000000u;  // to the top of the map

// The debug blocks below the System Control Space: instrumentation trace (ITM), data watchpoint
// and trace (DWT, with the cycle counter), flash patch and breakpoint (FPB).
inline constexpr std::uint32_t DEBUG_START = 0xE0000000u;
inline constexpr std::uint32_t DEBUG_SIZE = 0x00003000u;
inline constexpr std::uint32_t DWT_CTRL = 0xE0001000u;
inline constexpr std::uint32_t DWT_CTRL_CYCCNTENA = 1u << 0;
inline constexpr std::uint32_t DWT_CYCCNT = 0xE0001004u;

// Exception numbers.
inline constexpr unsigned EXC_SVCALL = 11;
inline constexpr unsigned EXC_PENDSV = 14;
inline constexpr unsigned EXC_SYSTICK = 15;
inline constexpr unsigned FIRST_IRQ_VECTOR = 16;

}  // namespace potlamp::cortex_m4
