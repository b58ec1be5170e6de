// The clock generator, the SIM's dividers and the watchdog as the board image's start-up code
// meets them: power-on FEI at 20.97 MHz, the walk through FBE and PBE to PEE at 120 MHz, the PLL's
// lock time, and the watchdog's unlock rules. The host build starts where the start-up ends.
#include "sim/k64/clock_model.h"

#include <gtest/gtest.h>

#include "bsp/twrk64f120m/clock_setup.h"
#include "k64/clock_registers.h"
#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/engine/machine.h"
#include "sim/k64/sim_model.h"
#include "sim/k64/watchdog_model.h"

using namespace potlamp;
namespace k = potlamp::k64::clock;
namespace setup = potlamp::board::clock_setup;

namespace {

constexpr std::uint32_t kFeiHz = 32'768 * 640;  // 20,971,520

// Starts the part at power-on instead of after its start-up code. The members are public because
// the misuse cases reach them from lambdas through a PowerOn reference, which protected access
// would not allow from a derived test class.
class PowerOn : public ::testing::Test {
 public:
  void SetUp() override {
    // The reset state is chosen first because the reset that follows applies it.
    m.set_reset_state(sim::ResetState::power_on);
    board.reset();
  }
  void TearDown() override {
    // The machine is shared by the whole test program: without this, later tests that only call
    // reset() would start at power-on with the watchdog running.
    m.set_reset_state(sim::ResetState::after_startup);
    board.reset();
  }

  std::uint8_t status() { return static_cast<std::uint8_t>(m.read(k::MCG_S, 1)); }
  unsigned clkst() { return (status() & k::MCG_S_CLKST_MASK) >> k::MCG_S_CLKST_SHIFT; }
  void write8(std::uint32_t a, std::uint8_t v) { m.write(a, v, 1); }
  void write16(std::uint32_t a, std::uint16_t v) { m.write(a, v, 2); }
  std::uint16_t read16(std::uint32_t a) { return static_cast<std::uint16_t>(m.read(a, 2)); }

  // Both keys in order open a short window in which the control register may be written. Only
  // WDOGEN is cleared; the other control bits are written back as read.
  void disable_watchdog() {
    write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY1);
    write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY2);
    write16(k64::WDOG_STCTRLH,
            static_cast<std::uint16_t>(read16(k64::WDOG_STCTRLH) & ~k::WDOG_STCTRLH_WDOGEN));
  }

  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
  sim::ClockModel &clock = sim::clock_model();
  sim::WatchdogModel &watchdog = sim::watchdog_model();
};

TEST_F(PowerOn, TheStartUpSequenceWalksFeiFbePbePeeAndTheCoreClockFollows) {
  // Compares the whole status register, so the PLL, lock and clock source bits must be zero as
  // well.
  EXPECT_EQ(status(), k::MCG_S_IREFST);  // FEI: FLL on the slow internal reference
  EXPECT_EQ(sim::clock_model().core_clock_hz(), kFeiHz);
  EXPECT_EQ(clock.bus_clock_hz(), kFeiHz);
  EXPECT_EQ(m.read(k64::SIM_CLKDIV1, 4), k::SIM_CLKDIV1_RESET);
  EXPECT_EQ(m.read(k64::SIM_SCGC5, 4) & k64::SIM_SCGC5_PORTS_A_TO_E, 0u) << "port clocks are off at power-on";

  // The dividers are set before the faster clocks are selected: the bus divider of 2 halves the
  // bus clock now and later keeps it at 60 MHz when the core runs at 120 MHz.
  m.write(k64::SIM_CLKDIV1, setup::kClkdiv1, 4);
  EXPECT_EQ(sim::clock_model().core_clock_hz(), kFeiHz) << "OUTDIV1 is 1 in both";
  EXPECT_EQ(clock.bus_clock_hz(), kFeiHz / 2);

  // FBE: the 50 MHz external clock drives the core.
  write8(k::MCG_C2, k::MCG_C2_RANGE_VERY_HIGH);
  write8(k::MCG_C7, 0);
  write8(k::MCG_C1, setup::kC1External);
  EXPECT_EQ(status() & k::MCG_S_IREFST, 0);
  EXPECT_EQ(clkst(), k::CLKST_EXTERNAL);
  EXPECT_EQ(sim::clock_model().core_clock_hz(), 50'000'000u);

  // PBE: the PLL is selected but still locking; the core stays on the external clock.
  write8(k::MCG_C5, setup::kPrdiv0Div20);
  write8(k::MCG_C6, setup::kC6Pll);
  EXPECT_NE(status() & k::MCG_S_PLLST, 0);
  EXPECT_EQ(status() & k::MCG_S_LOCK, 0);
  EXPECT_EQ(clock.pll_hz(), 120'000'000u);
  EXPECT_EQ(sim::clock_model().core_clock_hz(), 50'000'000u);

  // Lock: 150 us + 1075 cycles of the 2.5 MHz reference = 580 us.
  board.run_for(580 * sim::kMicrosecond - 1);
  EXPECT_EQ(status() & k::MCG_S_LOCK, 0);
  board.run_for(1);
  EXPECT_NE(status() & k::MCG_S_LOCK, 0);

  // PEE.
  write8(k::MCG_C1, setup::kC1Pll);
  EXPECT_EQ(clkst(), k::CLKST_PLL);
  EXPECT_EQ(sim::clock_model().core_clock_hz(), 120'000'000u);
  EXPECT_EQ(clock.bus_clock_hz(), 60'000'000u);

  // Reprogramming the multiplier loses the lock until the PLL locks again.
  write8(k::MCG_C6, k::MCG_C6_PLLS | 0);  // x24 = 60 MHz
  EXPECT_EQ(status() & k::MCG_S_LOCK, 0);
  EXPECT_EQ(sim::clock_model().core_clock_hz(), 60'000'000u);
  // 1 ms is comfortably more than the 580 us that the lock takes with this reference.
  board.run_for(sim::kMillisecond);
  EXPECT_NE(status() & k::MCG_S_LOCK, 0);
}

TEST_F(PowerOn, OtherClockSourcesGiveTheirFrequencies) {
  struct Case {
    const char *what;
    std::uint8_t c1, c2, c4, sc;
    // The FEE row is an integer calculation: 50,000,000 / 1280 is cut to 39,062 before it is
    // multiplied by 640, so 24,999,680 Hz is expected and not 25 MHz.
    std::uint32_t hz;
  } const cases[] = {
      {"FEI, DRS 1", k::MCG_C1_IREFS, 0x80, 1u << k::MCG_C4_DRST_DRS_SHIFT, 0x02, 32'768 * 1280},
      {"FEI, DMX32", k::MCG_C1_IREFS, 0x80, k::MCG_C4_DMX32, 0x02, 32'768 * 732},
      {"FEE, 50 MHz / 1280", 6u << k::MCG_C1_FRDIV_SHIFT, k::MCG_C2_RANGE_VERY_HIGH, 0, 0x02,
       50'000'000 / 1280 * 640},
      {"FBI slow", (k::CLKS_INTERNAL << k::MCG_C1_CLKS_SHIFT) | k::MCG_C1_IREFS, 0x80, 0, 0x02, 32'768},
      {"FBI fast / 2", (k::CLKS_INTERNAL << k::MCG_C1_CLKS_SHIFT) | k::MCG_C1_IREFS, 0x81, 0, 0x02,
       2'000'000},
      {"FBI fast / 1", (k::CLKS_INTERNAL << k::MCG_C1_CLKS_SHIFT) | k::MCG_C1_IREFS, 0x81, 0, 0x00,
       4'000'000},
  };
  // The cases share one power-on without a reset between them, so each writes all four registers.
  // C1 comes last: by then the range, the FLL factor and the internal clock's divider that it
  // selects among are set.
  for (const Case &c : cases) {
    write8(k::MCG_C4, c.c4);
    write8(k::MCG_SC, c.sc);
    write8(k::MCG_C2, c.c2);
    write8(k::MCG_C1, c.c1);
    EXPECT_EQ(sim::clock_model().core_clock_hz(), c.hz) << c.what;
  }
}

TEST_F(PowerOn, TheWatchdogRunsUntilTheStartUpUnlocksAndDisablesIt) {
  EXPECT_TRUE(watchdog.enabled());
  disable_watchdog();
  EXPECT_FALSE(watchdog.enabled());
  // Far past the 1.19 s after which a running watchdog would have asked for a reset.
  board.run_for(10 * sim::kSecond);
  EXPECT_EQ(watchdog.reset_requests(), 0u);
}

TEST_F(PowerOn, AWatchdogLeftOnResetsThePartWhenItRunsOut) {
  // 0x4C4B4C cycles of the bus clock (20.97 MHz at power-on) divided by 5: about 1.19 s.
  const sim::Nanoseconds timeout = (0x4C4B4Cull * 5 * sim::kSecond + kFeiHz - 1) / kFeiHz;
  // The timeout is 5,000,012 x 5 bus cycles, rounded up to a whole nanosecond, so the request is
  // absent one nanosecond earlier and there on time.
  board.run_for(timeout - 1);
  EXPECT_EQ(watchdog.reset_requests(), 0u);
  board.run_for(1);
  EXPECT_EQ(watchdog.reset_requests(), 1u);
  EXPECT_STREQ(watchdog.last_reset_reason(), "watchdog timeout");
}

TEST_F(PowerOn, WatchdogMisuseResetsThePart) {
  struct Case {
    const char *what;
    // A plain function pointer: the lambdas capture nothing and get the fixture as their argument.
    void (*act)(PowerOn &);
    const char *reason;
  } const cases[] = {
      {"control write while locked", [](PowerOn &t) { t.write16(k64::WDOG_STCTRLH, 0x01D2); },
       "watchdog configured while locked"},
      {"second key first", [](PowerOn &t) { t.write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY2); },
       "watchdog unlock sequence broken"},
      {"keys too far apart",
       [](PowerOn &t) {
         t.write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY1);
         // 2 us are about 42 bus clocks, past the 20 allowed between the keys.
         t.board.run_for(2 * sim::kMicrosecond);  // 20 bus clocks are under 1 us
         t.write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY2);
       },
       "watchdog unlock sequence broken"},
      {"control write after the window",
       [](PowerOn &t) {
         t.write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY1);
         t.write16(k64::WDOG_UNLOCK, k::WDOG_UNLOCK_KEY2);
         // 20 us are about 419 bus clocks, so the window opened by the two keys has closed again.
         t.board.run_for(20 * sim::kMicrosecond);  // 256 bus clocks are about 12 us
         t.write16(k64::WDOG_STCTRLH, 0x01D2);
       },
       "watchdog configured while locked"},
      {"wrong refresh key", [](PowerOn &t) { t.write16(k::WDOG_REFRESH, 0x1234); },
       "watchdog refresh sequence broken"},
  };
  for (const Case &c : cases) {
    // Clears the count and the reason of the case before, so that exactly one request is expected
    // each time.
    board.reset();
    c.act(*this);
    EXPECT_EQ(watchdog.reset_requests(), 1u) << c.what;
    EXPECT_STREQ(watchdog.last_reset_reason(), c.reason) << c.what;
    // The misuse must not have switched the watchdog off, not even where the control register was
    // written.
    EXPECT_TRUE(watchdog.enabled()) << c.what;
  }
}

// Does not use the PowerOn fixture: it relies on the machine's reset state being after_startup,
// which that fixture restores when it is done.
TEST(AfterStartUp, TheHostBoardStartsAsTheStartUpCodeLeavesThePart) {
  sim::Board::instance().reset();
  sim::Machine &m = sim::Machine::instance();
  EXPECT_EQ(sim::clock_model().core_clock_hz(), 120'000'000u);
  EXPECT_EQ(sim::clock_model().bus_clock_hz(), 60'000'000u);
  const auto s = static_cast<std::uint8_t>(m.read(k::MCG_S, 1));
  // An exact match, so IREFST must be clear: the part no longer runs from the internal reference.
  EXPECT_EQ(s, k::MCG_S_LOCK | k::MCG_S_PLLST | (k::CLKST_PLL << k::MCG_S_CLKST_SHIFT));
  EXPECT_EQ(m.read(k64::SIM_CLKDIV1, 4), setup::kClkdiv1);
  EXPECT_FALSE(sim::watchdog_model().enabled());
  EXPECT_EQ(m.read(k64::SIM_SCGC5, 4) & k64::SIM_SCGC5_PORTS_A_TO_E, k64::SIM_SCGC5_PORTS_A_TO_E);
}

}  // namespace
