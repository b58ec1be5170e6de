// K64 clock and reset registers: the MCG (clock generator), the SIM's clock dividers and
// the watchdog. The start-up code programs them; the simulated board models them.
#pragma once

#include <cstdint>

namespace potlamp::k64::clock {

// MCG: 8-bit registers from MCG_BASE.
inline constexpr std::uint32_t MCG_BASE = 0x40064000u;
inline constexpr std::uint32_t MCG_C1 = 0x40064000u;
inline constexpr std::uint32_t MCG_C2 = 0x40064001u;
inline constexpr std::uint32_t MCG_C3 = 0x40064002u;
inline constexpr std::uint32_t MCG_C4 = 0x40064003u;
inline constexpr std::uint32_t MCG_C5 = 0x40064004u;
inline constexpr std::uint32_t MCG_C6 = 0x40064005u;
inline constexpr std::uint32_t MCG_S = 0x40064006u;
inline constexpr std::uint32_t MCG_SC = 0x40064008u;
inline constexpr std::uint32_t MCG_ATCVH = 0x4006400Au;
inline constexpr std::uint32_t MCG_ATCVL = 0x4006400Bu;
inline constexpr std::uint32_t MCG_C7 = 0x4006400Cu;
inline constexpr std::uint32_t MCG_C8 = 0x4006400Du;
inline constexpr std::uint32_t MCG_SIZE = 0x0Eu;

inline constexpr std::uint8_t MCG_C1_CLKS_SHIFT = 6;  // 0 FLL/PLL output, 1 internal, 2 external
inline constexpr std::uint8_t MCG_C1_CLKS_MASK = 3u << 6;
inline constexpr std::uint8_t MCG_C1_FRDIV_SHIFT = 3;
inline constexpr std::uint8_t MCG_C1_FRDIV_MASK = 7u << 3;
inline constexpr std::uint8_t MCG_C1_IREFS = 1u << 2;  // FLL reference: 1 slow internal, 0 external
inline constexpr std::uint8_t MCG_C2_RANGE_SHIFT = 4;
inline constexpr std::uint8_t MCG_C2_RANGE_MASK = 3u << 4;
inline constexpr std::uint8_t MCG_C2_RANGE_VERY_HIGH = 2u << 4;
inline constexpr std::uint8_t MCG_C2_HGO = 1u << 3;
inline constexpr std::uint8_t MCG_C2_EREFS = 1u << 2;  // 1: crystal, 0: external clock
inline constexpr std::uint8_t MCG_C2_IRCS = 1u << 0;   // internal reference: 1 fast, 0 slow
inline constexpr std::uint8_t MCG_C4_DMX32 = 1u << 7;
inline constexpr std::uint8_t MCG_C4_DRST_DRS_SHIFT = 5;
inline constexpr std::uint8_t MCG_C4_DRST_DRS_MASK = 3u << 5;
inline constexpr std::uint8_t MCG_C5_PLLCLKEN0 = 1u << 6;
inline constexpr std::uint8_t MCG_C5_PRDIV0_MASK = 0x1Fu;  // divide by value + 1
inline constexpr std::uint8_t MCG_C6_PLLS = 1u << 6;
inline constexpr std::uint8_t MCG_C6_VDIV0_MASK = 0x1Fu;  // multiply by value + 24
inline constexpr std::uint8_t MCG_S_LOLS0 = 1u << 7;
inline constexpr std::uint8_t MCG_S_LOCK = 1u << 6;
inline constexpr std::uint8_t MCG_S_PLLST = 1u << 5;
inline constexpr std::uint8_t MCG_S_IREFST = 1u << 4;
inline constexpr std::uint8_t MCG_S_CLKST_SHIFT = 2;
inline constexpr std::uint8_t MCG_S_CLKST_MASK = 3u << 2;
inline constexpr std::uint8_t MCG_S_OSCINIT0 = 1u << 1;
inline constexpr std::uint8_t MCG_S_IRCST = 1u << 0;
inline constexpr std::uint8_t MCG_SC_FCRDIV_SHIFT = 1;  // fast internal reference / 2^FCRDIV
inline constexpr std::uint8_t MCG_SC_FCRDIV_MASK = 7u << 1;
inline constexpr std::uint8_t MCG_C7_OSCSEL_MASK = 3u;  // 0 system oscillator, 1 RTC 32 kHz, 2 IRC48M

// MCG_C1 CLKS and MCG_S CLKST values.
inline constexpr std::uint8_t CLKS_FLL_OR_PLL = 0;
inline constexpr std::uint8_t CLKS_INTERNAL = 1;
inline constexpr std::uint8_t CLKS_EXTERNAL = 2;
inline constexpr std::uint8_t CLKST_FLL = 0;
inline constexpr std::uint8_t CLKST_INTERNAL = 1;
inline constexpr std::uint8_t CLKST_EXTERNAL = 2;
inline constexpr std::uint8_t CLKST_PLL = 3;

// The internal references and the other selectable reference clocks.
inline constexpr std::uint32_t SLOW_IRC_HZ = 32'768;
inline constexpr std::uint32_t FAST_IRC_HZ = 4'000'000;
inline constexpr std::uint32_t RTC_OSC_HZ = 32'768;
inline constexpr std::uint32_t IRC48M_HZ = 48'000'000;
// The PLL's lock detector needs 150 us plus 1075 cycles of the PLL reference.
inline constexpr std::uint32_t PLL_LOCK_BASE_NS = 150'000;
inline constexpr std::uint32_t PLL_LOCK_REFERENCE_CYCLES = 1075;

// SIM_CLKDIV1 fields: divide value minus one.
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV1_SHIFT = 28;  // core and system
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV2_SHIFT = 24;  // bus
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV3_SHIFT = 20;  // FlexBus
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV4_SHIFT = 16;  // flash
inline constexpr std::uint32_t SIM_CLKDIV1_RESET = 1u << SIM_CLKDIV1_OUTDIV4_SHIFT;

// WDOG: 16-bit registers from WDOG_BASE (WDOG_STCTRLH and WDOG_UNLOCK are in registers.h).
inline constexpr std::uint32_t WDOG_BASE = 0x40052000u;
inline constexpr std::uint32_t WDOG_SIZE = 0x18u;
inline constexpr std::uint32_t WDOG_REFRESH = 0x4005200Cu;
inline constexpr std::uint16_t WDOG_UNLOCK_KEY1 = 0xC520u;
inline constexpr std::uint16_t WDOG_UNLOCK_KEY2 = 0xD928u;
inline constexpr std::uint16_t WDOG_REFRESH_KEY1 = 0xA602u;
inline constexpr std::uint16_t WDOG_REFRESH_KEY2 = 0xB480u;
inline constexpr std::uint16_t WDOG_STCTRLH_WDOGEN = 1u << 0;
inline constexpr std::uint16_t WDOG_STCTRLH_ALLOWUPDATE = 1u << 4;

}  // namespace potlamp::k64::clock
