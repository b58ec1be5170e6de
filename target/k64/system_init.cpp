// TWR-K64F120M hardware set-up after reset: watchdog off, 120 MHz core / 60 MHz bus / 24 MHz
// flash from the board's 50 MHz external clock through the PLL, clocks of ports A..E on.
#include "bsp/twrk64f120m/clock_setup.h"
#include "hw/reg.h"
#include "k64/clock_registers.h"
#include "k64/registers.h"
#include "startup.h"

using namespace potlamp::k64;
using namespace potlamp::k64::clock;
using namespace potlamp::board::clock_setup;
namespace hw = potlamp::hw;

namespace {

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
  hw::write8(MCG_C1, kC1External);
  while ((hw::read8(MCG_S) & MCG_S_IREFST) != 0) {
  }
  wait_clock_status(CLKST_EXTERNAL);

  // FBE -> PBE: the PLL locks on the external clock while the core still runs from it.
  hw::write8(MCG_C5, kPrdiv0Div20);
  hw::write8(MCG_C6, kC6Pll);
  while ((hw::read8(MCG_S) & MCG_S_PLLST) == 0) {
  }
  while ((hw::read8(MCG_S) & MCG_S_LOCK) == 0) {
  }

  // PBE -> PEE: CLKS 0 with PLLS set selects the PLL.
  hw::write8(MCG_C1, kC1Pll);
  wait_clock_status(CLKST_PLL);
}

}  // namespace

namespace potlamp::target {

void system_init() {
  disable_watchdog();
  start_pll();
  hw::set_bits32(SIM_SCGC5, SIM_SCGC5_PORTS_A_TO_E);
}

}  // namespace potlamp::target
