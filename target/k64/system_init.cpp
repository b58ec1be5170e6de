// TWR-K64F120M hardware set-up after reset: watchdog off, 120 MHz core / 60 MHz bus / 24 MHz
// flash from the board's 50 MHz external clock through the PLL, clocks of ports A..E on.
#include "clock_registers.h"
#include "drivers/k64_registers.h"
#include "hw/reg.h"
#include "startup.h"

using namespace potlamp::k64;
using namespace potlamp::k64::clock;
namespace hw = potlamp::hw;

namespace {

// 50 MHz / 1280 = 39.06 kHz keeps the FLL's reference in range while it is not in use.
constexpr std::uint8_t kFrdiv1280 = 6;
// PLL: 50 MHz / 20 = 2.5 MHz reference, x48 = 120 MHz.
constexpr std::uint8_t kPrdiv0Div20 = 20 - 1;
constexpr std::uint8_t kVdiv0Mul48 = 48 - 24;
constexpr std::uint32_t kClkdiv1 = (0u << SIM_CLKDIV1_OUTDIV1_SHIFT)     // core 120 MHz
                                   | (1u << SIM_CLKDIV1_OUTDIV2_SHIFT)   // bus 60 MHz
                                   | (2u << SIM_CLKDIV1_OUTDIV3_SHIFT)   // FlexBus 40 MHz
                                   | (4u << SIM_CLKDIV1_OUTDIV4_SHIFT);  // flash 24 MHz

// MCG_C1 CLKS: what drives MCGOUTCLK.
constexpr std::uint8_t kClksFllOrPll = 0;
constexpr std::uint8_t kClksExternal = 2;
// MCG_S CLKST: what drives it now.
constexpr std::uint8_t kClkstExternal = 2;
constexpr std::uint8_t kClkstPll = 3;

void wait_clock_status(std::uint8_t status) {
  while (((hw::read8(MCG_S) & MCG_S_CLKST_MASK) >> MCG_S_CLKST_SHIFT) != status) {
  }
}

void disable_watchdog() {
  // The two keys must follow each other within 20 bus clocks, and the control register write
  // must come within the unlock window that follows.
  hw::write16(WDOG_UNLOCK, WDOG_UNLOCK_KEY1);
  hw::write16(WDOG_UNLOCK, WDOG_UNLOCK_KEY2);
  __asm volatile("nop\n\tnop");  // the unlock takes effect one bus clock later
  hw::write16(WDOG_STCTRLH, static_cast<std::uint16_t>(hw::read16(WDOG_STCTRLH) & ~WDOG_STCTRLH_WDOGEN));
}

void start_pll() {
  // The dividers first, so that no clock exceeds its limit once the PLL drives the core.
  hw::write32(SIM_CLKDIV1, kClkdiv1);

  // FEI -> FBE: the oscillator passes the external clock through (no crystal), very high range.
  hw::write8(MCG_C2, static_cast<std::uint8_t>(
                         (hw::read8(MCG_C2) & ~(MCG_C2_RANGE_MASK | MCG_C2_HGO | MCG_C2_EREFS)) |
                         MCG_C2_RANGE_VERY_HIGH));
  hw::write8(MCG_C7, static_cast<std::uint8_t>(hw::read8(MCG_C7) & ~MCG_C7_OSCSEL_MASK));
  hw::write8(MCG_C1, static_cast<std::uint8_t>((kClksExternal << MCG_C1_CLKS_SHIFT) |
                                               (kFrdiv1280 << MCG_C1_FRDIV_SHIFT)));
  while ((hw::read8(MCG_S) & MCG_S_IREFST) != 0) {
  }
  wait_clock_status(kClkstExternal);

  // FBE -> PBE: the PLL locks on the external clock while the core still runs from it.
  hw::write8(MCG_C5, kPrdiv0Div20);
  hw::write8(MCG_C6, static_cast<std::uint8_t>(MCG_C6_PLLS | kVdiv0Mul48));
  while ((hw::read8(MCG_S) & MCG_S_PLLST) == 0) {
  }
  while ((hw::read8(MCG_S) & MCG_S_LOCK) == 0) {
  }

  // PBE -> PEE: CLKS 0 with PLLS set selects the PLL.
  hw::write8(MCG_C1, static_cast<std::uint8_t>((kClksFllOrPll << MCG_C1_CLKS_SHIFT) |
                                               (kFrdiv1280 << MCG_C1_FRDIV_SHIFT)));
  wait_clock_status(kClkstPll);
}

}  // namespace

namespace potlamp::target {

void system_init() {
  disable_watchdog();
  start_pll();
  hw::set_bits32(SIM_SCGC5, SIM_SCGC5_PORTS_A_TO_E);
}

}  // namespace potlamp::target
