// Kinetis K64 registers that only the start-up code touches: MCG, the clock dividers, WDOG.
#pragma once

#include <cstdint>

namespace potlamp::k64::clock {

// MCG: 8-bit registers.
inline constexpr std::uint32_t MCG_C1 = 0x40064000u;
inline constexpr std::uint32_t MCG_C2 = 0x40064001u;
inline constexpr std::uint32_t MCG_C5 = 0x40064004u;
inline constexpr std::uint32_t MCG_C6 = 0x40064005u;
inline constexpr std::uint32_t MCG_S = 0x40064006u;
inline constexpr std::uint32_t MCG_C7 = 0x4006400Cu;

inline constexpr std::uint8_t MCG_C1_CLKS_SHIFT = 6;  // 0 FLL/PLL output, 1 internal, 2 external
inline constexpr std::uint8_t MCG_C1_FRDIV_SHIFT = 3;
inline constexpr std::uint8_t MCG_C1_IREFS = 1u << 2;
inline constexpr std::uint8_t MCG_C2_RANGE_MASK = 3u << 4;
inline constexpr std::uint8_t MCG_C2_RANGE_VERY_HIGH = 2u << 4;
inline constexpr std::uint8_t MCG_C2_HGO = 1u << 3;
inline constexpr std::uint8_t MCG_C2_EREFS = 1u << 2;  // 1: crystal, 0: external clock
inline constexpr std::uint8_t MCG_C6_PLLS = 1u << 6;
inline constexpr std::uint8_t MCG_C7_OSCSEL_MASK = 3u;
inline constexpr std::uint8_t MCG_S_LOCK = 1u << 6;
inline constexpr std::uint8_t MCG_S_PLLST = 1u << 5;
inline constexpr std::uint8_t MCG_S_IREFST = 1u << 4;
inline constexpr std::uint8_t MCG_S_CLKST_SHIFT = 2;
inline constexpr std::uint8_t MCG_S_CLKST_MASK = 3u << 2;

// SIM_CLKDIV1 fields: divide value minus one.
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV1_SHIFT = 28;  // core and system
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV2_SHIFT = 24;  // bus
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV3_SHIFT = 20;  // FlexBus
inline constexpr std::uint32_t SIM_CLKDIV1_OUTDIV4_SHIFT = 16;  // flash

// WDOG: 16-bit registers.
inline constexpr std::uint16_t WDOG_UNLOCK_KEY1 = 0xC520u;
inline constexpr std::uint16_t WDOG_UNLOCK_KEY2 = 0xD928u;
inline constexpr std::uint16_t WDOG_STCTRLH_WDOGEN = 1u << 0;

}  // namespace potlamp::k64::clock
