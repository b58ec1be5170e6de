// Exception arbitration of the NVIC model, as the host port sees it through host_machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "cpu/cortex_m4_registers.h"
#include "host_machine.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"

using namespace potlamp;
namespace cm = potlamp::cortex_m4;

namespace {

constexpr std::uint8_t level(unsigned l) {
  return static_cast<std::uint8_t>(l << 5);
}

class Nvic : public ::testing::Test {
 protected:
  void SetUp() override { sim::Board::instance().reset(); }

  sim::Machine &m = sim::Machine::instance();

  void enable(unsigned irq, unsigned lvl) {
    m.write(cm::NVIC_IPR + irq, level(lvl), 1);
    m.write(cm::NVIC_ISER + 4 * (irq / 32), 1u << (irq % 32), 4);
  }
  void pend(unsigned irq) { m.write(cm::NVIC_ISPR + 4 * (irq / 32), 1u << (irq % 32), 4); }
  static int vector(unsigned irq) { return static_cast<int>(cm::FIRST_IRQ_VECTOR + irq); }
  // The processor's check at an instruction boundary with BASEPRI at `basepri`.
  static int take(std::uint8_t basepri) {
    host_machine::set_basepri(basepri);
    return host_machine::take_exception();
  }
};

// The K64 implements four priority bits (the kernel uses the top three); a halfword access
// reaches two priority bytes.
TEST_F(Nvic, PriorityRegistersKeepFourBits) {
  m.write(cm::NVIC_IPR + 59, 0xFF, 1);
  EXPECT_EQ(m.read(cm::NVIC_IPR + 59, 1), 0xF0u);
  m.write(cm::NVIC_IPR + 56, 0x7F5F3F1Fu, 4);  // IRQs 56..59 in one word
  EXPECT_EQ(m.read(cm::NVIC_IPR + 56, 4), 0x70503010u);
  m.write(cm::NVIC_IPR + 58, 0xA0B0u, 2);  // IRQs 58 and 59
  EXPECT_EQ(m.read(cm::NVIC_IPR + 56, 4), 0xA0B03010u);
  EXPECT_EQ(m.read(cm::NVIC_IPR + 58, 2), 0xA0B0u);
  m.write(cm::SCB_SHPR_PENDSV, 0xFF, 1);
  m.write(cm::SCB_SHPR_SYSTICK, level(2), 1);
  EXPECT_EQ(m.read(cm::SCB_SHPR3, 4), 0x40F00000u);
  EXPECT_EQ(sim::nvic_model().priority(cm::EXC_PENDSV), 0xF0u);
}

// AIRCR.PRIGROUP: only a more urgent group priority preempts; the subpriority orders what is
// pending. With PRIGROUP 6 the group is bit 7 alone.
TEST_F(Nvic, OnlyAMoreUrgentGroupPreempts) {
  m.write(cm::SCB_SHPR_PENDSV, 0xC0, 1);
  m.write(cm::SCB_SHPR_SYSTICK, 0x80, 1);
  m.write(cm::SCB_AIRCR, 0x05FA0600u, 4);
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSVSET, 4);
  EXPECT_EQ(take(0), static_cast<int>(cm::EXC_PENDSV));
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSTSET, 4);
  EXPECT_EQ(take(0), -1);  // 0x80 and 0xC0: the same group
  m.write(cm::SCB_AIRCR, 0x05FA0000u, 4);
  EXPECT_EQ(take(0), static_cast<int>(cm::EXC_SYSTICK));
}

// The configurable faults' enables, fault status written one to clear, and the reset values.
TEST_F(Nvic, FaultRegistersAndResetValues) {
  EXPECT_EQ(m.read(cm::SCB_CCR, 4), cm::SCB_CCR_STKALIGN);
  EXPECT_EQ(m.read(cm::FPCCR, 4), cm::FPCCR_RESET);
  m.write(cm::SCB_SHCSR, cm::SCB_SHCSR_USGFAULTENA | cm::SCB_SHCSR_BUSFAULTENA, 4);
  EXPECT_TRUE(sim::nvic_model().enabled(6));
  EXPECT_TRUE(sim::nvic_model().enabled(5));
  EXPECT_FALSE(sim::nvic_model().enabled(4));
  sim::nvic_model().set_pending(6);
  EXPECT_EQ(m.read(cm::SCB_SHCSR, 4), 0x00061000u);  // USGFAULTPENDED besides the enables
  sim::nvic_model().record_fault(cm::CFSR_UNDEFINSTR | cm::CFSR_DIVBYZERO, cm::HFSR_FORCED);
  m.write(cm::SCB_CFSR + 2, cm::CFSR_UNDEFINSTR >> 16, 2);  // the UsageFault halfword
  EXPECT_EQ(m.read(cm::SCB_CFSR, 4), cm::CFSR_DIVBYZERO);
  m.write(cm::SCB_HFSR, 0xFFFFFFFFu, 4);
  EXPECT_EQ(m.read(cm::SCB_HFSR, 4), 0u);
}

TEST_F(Nvic, EnableAndPendingBitsReadBackPerWord) {
  enable(33, 3);
  enable(61, 3);
  pend(61);
  EXPECT_EQ(m.read(cm::NVIC_ISER + 4, 4), (1u << 1) | (1u << 29));
  EXPECT_EQ(m.read(cm::NVIC_ISER, 4), 0u);
  EXPECT_EQ(m.read(cm::NVIC_ISPR + 4, 4), 1u << 29);
  m.write(cm::NVIC_ICER + 4, 1u << 1, 4);
  EXPECT_EQ(m.read(cm::NVIC_ISER + 4, 4), 1u << 29);
  m.write(cm::NVIC_ICPR + 4, 1u << 29, 4);
  EXPECT_EQ(m.read(cm::NVIC_ISPR + 4, 4), 0u);
}

// One pending exception against the current execution priority: {its level, BASEPRI, level of an
// exception already active (-1: none), taken?}.
using Case = std::tuple<unsigned, std::uint8_t, int, bool>;
class NvicTaking : public Nvic, public ::testing::WithParamInterface<Case> {};

TEST_P(NvicTaking, TakesOnlyWhatIsMoreUrgentThanTheExecutionPriority) {
  auto [lvl, basepri, active_level, taken] = GetParam();
  if (active_level >= 0) {
    enable(10, static_cast<unsigned>(active_level));
    pend(10);
    ASSERT_EQ(take(0), vector(10));
  }
  enable(59, lvl);
  pend(59);
  EXPECT_EQ(take(basepri), taken ? vector(59) : -1);
  EXPECT_EQ(sim::nvic_model().pending(static_cast<unsigned>(vector(59))), !taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, NvicTaking,
                         ::testing::Values(Case{7, 0, -1, true},          // thread mode, nothing masked
                                           Case{2, level(2), -1, false},  // BASEPRI masks its own level
                                           Case{3, level(2), -1, false},  // ... and every less urgent one
                                           Case{1, level(2), -1, true},   // a more urgent level passes
                                           Case{0, level(2), -1, true},
                                           Case{3, 0, 3, false},           // equal to the active one: waits
                                           Case{2, 0, 3, true},            // nests over a less urgent one
                                           Case{2, level(4), 3, true},     // BASEPRI above the active level
                                           Case{2, level(2), 3, false}));  // the stricter of the two wins

TEST_F(Nvic, DisabledInterruptsStayPendingUntilEnabled) {
  m.write(cm::NVIC_IPR + 20, level(3), 1);
  pend(20);
  EXPECT_EQ(take(0), -1);
  EXPECT_TRUE(sim::nvic_model().pending(static_cast<unsigned>(vector(20))));
  m.write(cm::NVIC_ISER, 1u << 20, 4);
  EXPECT_EQ(take(0), vector(20));
}

TEST_F(Nvic, MostUrgentFirstAndTiesGoToTheLowerNumber) {
  enable(5, 3);
  enable(40, 3);
  enable(61, 1);
  pend(40);
  pend(5);
  pend(61);
  m.write(cm::SCB_SHPR_SYSTICK, level(2), 1);
  m.write(cm::SCB_SHPR_PENDSV, level(7), 1);
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSVSET | cm::SCB_ICSR_PENDSTSET, 4);
  std::vector<int> order;
  for (int n; (n = take(0)) >= 0;) {
    order.push_back(n);
    host_machine::exception_return(n);
  }
  EXPECT_EQ(order, (std::vector<int>{vector(61), cm::EXC_SYSTICK, vector(5), vector(40), cm::EXC_PENDSV}));
}

TEST_F(Nvic, SystemExceptionTiesWithAnIrqGoToTheSystemException) {
  enable(0, 2);
  pend(0);
  m.write(cm::SCB_SHPR_SYSTICK, level(2), 1);
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSTSET, 4);
  EXPECT_EQ(take(0), static_cast<int>(cm::EXC_SYSTICK));
}

TEST_F(Nvic, NestedHandlersUnwindToTheInterruptedPriority) {
  enable(1, 5);
  enable(2, 3);
  enable(3, 5);
  pend(1);
  ASSERT_EQ(take(0), vector(1));
  pend(2);
  pend(3);
  ASSERT_EQ(take(0), vector(2));  // preempts the level-5 handler
  EXPECT_EQ(m.read(cm::SCB_ICSR, 4) & 0x1FFu, static_cast<std::uint32_t>(vector(2)));  // VECTACTIVE
  EXPECT_EQ(take(0), -1);  // IRQ 3 (level 5) waits for both
  host_machine::exception_return(vector(2));
  EXPECT_EQ(take(0), -1);  // still under the level-5 handler
  host_machine::exception_return(vector(1));
  EXPECT_EQ(take(0), vector(3));
}

TEST_F(Nvic, PendSvSetAndClearThroughIcsr) {
  m.write(cm::SCB_SHPR_PENDSV, level(7), 1);
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSVSET, 4);
  EXPECT_TRUE(m.read(cm::SCB_ICSR, 4) & cm::SCB_ICSR_PENDSVSET);
  EXPECT_EQ(take(level(7)), -1);  // masked: level 7 is not below BASEPRI 7
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSVCLR, 4);
  EXPECT_EQ(take(0), -1);
  m.write(cm::SCB_ICSR, cm::SCB_ICSR_PENDSVSET, 4);
  EXPECT_EQ(take(0), static_cast<int>(cm::EXC_PENDSV));
}

TEST_F(Nvic, LevelLineRependsAfterItsHandlerWhileAsserted) {
  enable(59, 3);
  sim::nvic_model().set_line(59, true);
  ASSERT_EQ(take(0), vector(59));
  EXPECT_FALSE(sim::nvic_model().pending(static_cast<unsigned>(vector(59))));  // taking it clears pending
  host_machine::exception_return(vector(59));  // handler did not clear the source
  ASSERT_EQ(take(0), vector(59));
  sim::nvic_model().set_line(59, false);  // now it does
  host_machine::exception_return(vector(59));
  EXPECT_EQ(take(0), -1);
}

TEST_F(Nvic, LevelLineIsLatchedAndClearPendingCannotDropAnAssertedLine) {
  enable(59, 3);
  sim::nvic_model().set_line(59, true);
  sim::nvic_model().set_line(59, false);  // a short pulse is still remembered
  EXPECT_EQ(take(level(3)), -1);
  m.write(cm::NVIC_ICPR + 4, 1u << 27, 4);
  EXPECT_FALSE(sim::nvic_model().pending(static_cast<unsigned>(vector(59))));
  sim::nvic_model().set_line(59, true);
  m.write(cm::NVIC_ICPR + 4, 1u << 27, 4);  // the asserted line sets it again at once
  EXPECT_TRUE(sim::nvic_model().pending(static_cast<unsigned>(vector(59))));
}

// The "deliverable now" answer is kept up to date by every change rather than worked out when
// asked: after each step of a long mixed sequence it must equal the answer worked out from the
// registers, and a take must pick what the arbitration rule picks.
TEST_F(Nvic, DeliverableAnswerFollowsEveryChangeOfArbitrationState) {
  const sim::NvicModel &nvic = sim::nvic_model();
  const std::vector<unsigned> irqs = {0, 5, 31, 33, 61, 85};
  std::vector<int> active;
  std::uint8_t basepri = 0;
  // The rule itself, from what the registers show.
  auto expected = [&] {
    unsigned execution = basepri & 0xF0u ? basepri & 0xF0u : 256u;
    for (int a : active) execution = std::min<unsigned>(execution, nvic.priority(static_cast<unsigned>(a)));
    int best = -1;
    for (unsigned n = cm::EXC_PENDSV; n < sim::NvicModel::kExceptionCount; ++n)
      if (nvic.pending(n) && nvic.enabled(n) &&
          (best < 0 || nvic.priority(n) < nvic.priority(static_cast<unsigned>(best))))
        best = static_cast<int>(n);
    return best >= 0 && nvic.priority(static_cast<unsigned>(best)) < execution ? best : -1;
  };
  std::uint64_t state = 12345;
  auto next = [&](unsigned bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>((state >> 33) % bound);
  };
  for (int step = 0; step < 4000; ++step) {
    const unsigned irq = irqs[next(irqs.size())];
    const std::uint32_t bit = 1u << (irq % 32);
    switch (next(11)) {
      case 0:
        m.write(cm::NVIC_IPR + irq, level(next(8)), 1);
        break;
      case 1:
        m.write(cm::NVIC_ISER + 4 * (irq / 32), bit, 4);
        break;
      case 2:
        m.write(cm::NVIC_ICER + 4 * (irq / 32), bit, 4);
        break;
      case 3:
        m.write(cm::NVIC_ISPR + 4 * (irq / 32), bit, 4);
        break;
      case 4:
        m.write(cm::NVIC_ICPR + 4 * (irq / 32), bit, 4);
        break;
      case 5:
        m.write(cm::SCB_ICSR, next(2) ? cm::SCB_ICSR_PENDSVSET : cm::SCB_ICSR_PENDSTSET, 4);
        break;
      case 6:
        m.write(cm::SCB_ICSR, next(2) ? cm::SCB_ICSR_PENDSVCLR : cm::SCB_ICSR_PENDSTCLR, 4);
        break;
      case 7:
        m.write(next(2) ? cm::SCB_SHPR_PENDSV : cm::SCB_SHPR_SYSTICK, level(next(8)), 1);
        break;
      case 8:
        sim::nvic_model().set_line(irq, next(2));
        break;
      case 9:
        basepri = level(next(8));
        host_machine::set_basepri(basepri);
        break;
      default:
        if (!active.empty() && next(2)) {
          host_machine::exception_return(active.back());
          active.pop_back();
        } else if (const int want = expected(); want >= 0 || next(2)) {
          ASSERT_EQ(host_machine::take_exception(), want) << "step " << step;
          if (want >= 0) active.push_back(want);
        }
    }
    ASSERT_EQ(nvic.deliverable(), expected() >= 0) << "step " << step;
  }
}

TEST_F(Nvic, ObserversSeeEntryAndReturn) {
  struct Recorder : sim::Observer {
    std::vector<std::pair<unsigned, bool>> seen;
    bool watches_processor() const override { return true; }
    void interrupt(sim::Nanoseconds, unsigned v, bool active) override { seen.emplace_back(v, active); }
  } recorder;
  sim::Board::instance().add_observer(&recorder);
  enable(59, 3);
  pend(59);
  int n = take(0);
  host_machine::exception_return(n);
  EXPECT_EQ(recorder.seen, (std::vector<std::pair<unsigned, bool>>{{75, true}, {75, false}}));
}

}  // namespace
