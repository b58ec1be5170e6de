// The TWR-K64F120M's clock set-up: the board feeds a 50 MHz clock to EXTAL0 (no crystal), and the
// start-up code takes the core to 120 MHz through the PLL (50 / 20 x 48), the bus to 60 MHz,
// FlexBus to 40 MHz and flash to 24 MHz. The start-up code programs these values; the simulated
// board, which runs no start-up code in the host build, starts with them in place.
#pragma once

#include <cstdint>

#include "k64/clock_limits.h"
#include "k64/clock_registers.h"

namespace potlamp::board::clock_setup {

namespace k = potlamp::k64::clock;

inline constexpr std::uint32_t kExternalClockHz = 50'000'000;

// 50 MHz / 1280 = 39.06 kHz keeps the FLL's reference in range while it is not in use.
inline constexpr std::uint8_t kFrdiv1280 = 6;
// PLL: 50 MHz / 20 = 2.5 MHz reference, x48 = 120 MHz.
inline constexpr std::uint8_t kPrdiv0Div20 = 20 - 1;
inline constexpr std::uint8_t kVdiv0Mul48 = 48 - 24;
inline constexpr std::uint32_t kClkdiv1 = (0u << k::SIM_CLKDIV1_OUTDIV1_SHIFT)     // core 120 MHz
                                          | (1u << k::SIM_CLKDIV1_OUTDIV2_SHIFT)   // bus 60 MHz
                                          | (2u << k::SIM_CLKDIV1_OUTDIV3_SHIFT)   // FlexBus 40 MHz
                                          | (4u << k::SIM_CLKDIV1_OUTDIV4_SHIFT);  // flash 24 MHz

// MCG_C1 in FBE (external clock drives the core) and in PEE (the PLL does).
inline constexpr std::uint8_t kC1External =
    (k::CLKS_EXTERNAL << k::MCG_C1_CLKS_SHIFT) | (kFrdiv1280 << k::MCG_C1_FRDIV_SHIFT);
inline constexpr std::uint8_t kC1Pll =
    (k::CLKS_FLL_OR_PLL << k::MCG_C1_CLKS_SHIFT) | (kFrdiv1280 << k::MCG_C1_FRDIV_SHIFT);
inline constexpr std::uint8_t kC6Pll = k::MCG_C6_PLLS | kVdiv0Mul48;

// The clocks these values give, each within the chip's limits.
inline constexpr std::uint32_t kPllReferenceHz = kExternalClockHz / (kPrdiv0Div20 + 1u);
inline constexpr std::uint32_t kPllOutputHz = kPllReferenceHz * (kVdiv0Mul48 + 24u);
inline constexpr std::uint32_t outdiv(unsigned shift) {
  return ((kClkdiv1 >> shift) & 0xFu) + 1u;
}
inline constexpr std::uint32_t kCoreClockHz = kPllOutputHz / outdiv(k::SIM_CLKDIV1_OUTDIV1_SHIFT);
inline constexpr std::uint32_t kBusClockHz = kPllOutputHz / outdiv(k::SIM_CLKDIV1_OUTDIV2_SHIFT);
inline constexpr std::uint32_t kFlexBusClockHz = kPllOutputHz / outdiv(k::SIM_CLKDIV1_OUTDIV3_SHIFT);
inline constexpr std::uint32_t kFlashClockHz = kPllOutputHz / outdiv(k::SIM_CLKDIV1_OUTDIV4_SHIFT);

namespace limits = potlamp::k64::clock_limits;
static_assert(kPllReferenceHz >= limits::PLL_REFERENCE_MIN_HZ &&
              kPllReferenceHz <= limits::PLL_REFERENCE_MAX_HZ);
static_assert(kPllOutputHz >= limits::PLL_OUTPUT_MIN_HZ && kPllOutputHz <= limits::PLL_OUTPUT_MAX_HZ);
static_assert(kCoreClockHz <= limits::CORE_MAX_HZ);
static_assert(kBusClockHz <= limits::BUS_MAX_HZ);
static_assert(kFlexBusClockHz <= limits::FLEXBUS_MAX_HZ);
static_assert(kFlashClockHz <= limits::FLASH_MAX_HZ);

}  // namespace potlamp::board::clock_setup
