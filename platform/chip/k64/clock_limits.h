// K64 (120 MHz parts) clock limits: the highest frequency of each clock domain and the
// ranges the PLL must stay in. A board's clock set-up is checked against them at compile time.
#pragma once

#include <cstdint>

namespace potlamp::k64::clock_limits {

inline constexpr std::uint32_t CORE_MAX_HZ = 120'000'000;         // core and system (OUTDIV1)
inline constexpr std::uint32_t BUS_MAX_HZ = 60'000'000;           // bus (OUTDIV2)
inline constexpr std::uint32_t FLEXBUS_MAX_HZ = 50'000'000;       // FlexBus (OUTDIV3)
inline constexpr std::uint32_t FLASH_MAX_HZ = 25'000'000;         // flash (OUTDIV4)
inline constexpr std::uint32_t PLL_REFERENCE_MIN_HZ = 2'000'000;  // external clock / PRDIV0
inline constexpr std::uint32_t PLL_REFERENCE_MAX_HZ = 4'000'000;
inline constexpr std::uint32_t PLL_OUTPUT_MIN_HZ = 48'000'000;  // reference x VDIV0
inline constexpr std::uint32_t PLL_OUTPUT_MAX_HZ = 120'000'000;

}  // namespace potlamp::k64::clock_limits
