// The SysTick model: the tick period from RVR in core clock cycles, CVR and COUNTFLAG.
#include <gtest/gtest.h>

#include "cpu/cortex_m4_registers.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"

using namespace potlamp;
namespace cm = potlamp::cortex_m4;
using sim::kMillisecond;

namespace {

class SysTick : public ::testing::Test {
 protected:
  void SetUp() override { board.reset(); }

  // The kernel's sequence: stop, reload, clear the count, start from the core clock.
  void start(std::uint32_t reload,
             std::uint32_t csr = cm::SYST_CSR_ENABLE | cm::SYST_CSR_TICKINT | cm::SYST_CSR_CLKSOURCE) {
    m.write(cm::SYST_CSR, 0, 4);
    m.write(cm::SYST_RVR, reload, 4);
    m.write(cm::SYST_CVR, 0, 4);
    m.write(cm::SYST_CSR, csr, 4);
  }
  bool tick_pending() { return sim::nvic_model().pending(cm::EXC_SYSTICK); }
  void clear_tick() { m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSTCLR, 4); }

  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
};

TEST_F(SysTick, PendsExactlyEveryFiveMillisecondsWithTheKernelsReload) {
  start(599'999);
  for (unsigned k = 1; k <= 200; ++k) {
    board.run_until(k * 5 * kMillisecond - 1);
    ASSERT_FALSE(tick_pending()) << "tick " << k << " early";
    board.run_until(k * 5 * kMillisecond);
    ASSERT_TRUE(tick_pending()) << "tick " << k << " late";
    clear_tick();
  }
}

TEST_F(SysTick, PeriodsThatAreNoWholeNanosecondCountDoNotDrift) {
  start(99);                       // 100 cycles = 833.33 ns
  board.run_until(2'500'000 - 1);  // the 3000th wrap is at exactly 2.5 ms
  clear_tick();
  board.run_until(2'500'000);
  EXPECT_TRUE(tick_pending());
  EXPECT_EQ(board.events_processed(), 3000u);
}

TEST_F(SysTick, CurrentValueCountsDownFromTheReloadValue) {
  start(599'999);
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 0u);  // cleared, reloads on the next cycle
  board.run_until(2'500'000);              // 300000 cycles
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 300'000u);
  board.run_until(5'000'000 - 8);  // one cycle before the wrap
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 1u);
  board.run_until(5'000'000);
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 0u);
  board.run_until(5'000'009);
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 599'999u);
}

TEST_F(SysTick, CountflagSetsAtTheWrapAndClearsWhenRead) {
  start(599'999, cm::SYST_CSR_ENABLE | cm::SYST_CSR_CLKSOURCE);  // no TICKINT
  board.run_until(4 * kMillisecond);
  EXPECT_EQ(m.read(cm::SYST_CSR, 4) & cm::SYST_CSR_COUNTFLAG, 0u);
  board.run_until(6 * kMillisecond);
  EXPECT_NE(m.read(cm::SYST_CSR, 4) & cm::SYST_CSR_COUNTFLAG, 0u);
  EXPECT_EQ(m.read(cm::SYST_CSR, 4) & cm::SYST_CSR_COUNTFLAG, 0u);
  EXPECT_FALSE(tick_pending());  // without TICKINT the wrap raises nothing
}

TEST_F(SysTick, StoppedTimerHoldsItsCountAndResumesFromIt) {
  start(599'999);
  board.run_until(1 * kMillisecond);  // 120000 cycles in: count 480000
  m.write(cm::SYST_CSR, cm::SYST_CSR_TICKINT | cm::SYST_CSR_CLKSOURCE, 4);
  board.run_until(50 * kMillisecond);
  EXPECT_EQ(m.read(cm::SYST_CVR, 4), 480'000u);
  EXPECT_FALSE(tick_pending());
  m.write(cm::SYST_CSR, cm::SYST_CSR_ENABLE | cm::SYST_CSR_TICKINT | cm::SYST_CSR_CLKSOURCE, 4);
  board.run_until(54 * kMillisecond - 1);
  EXPECT_FALSE(tick_pending());
  board.run_until(54 * kMillisecond);  // the remaining 480000 cycles
  EXPECT_TRUE(tick_pending());
}

}  // namespace
