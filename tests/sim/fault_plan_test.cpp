// The fault plan: which calls fail, with which value, and the operation names.
#include "sim/board/fault_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "fault_hook.h"
#include "sim/board/board.h"

using namespace potlamp;
using fault::Op;

namespace {

// Each ask counts as one call of the operation, so element i answers call i + 1 only while the
// plan has counted no earlier calls of it.
std::vector<bool> outcomes(sim::FaultPlan &plan, Op op, int calls) {
  std::vector<bool> got;
  for (int i = 0; i < calls; ++i) {
    std::uint32_t value = 0;
    bool has_value = false;
    got.push_back(plan.should_fail(op, &value, &has_value));
  }
  return got;
}

TEST(FaultPlan, NthCallOnlyOrFromTheNthOn) {
  sim::FaultPlan plan;
  // Calls count from 1 and the flag makes a fault last: {2, false} fails call 2 alone, {3, true}
  // fails call 3 and those after it.
  plan.add({Op::lwsem_create, 2, false, std::nullopt});
  plan.add({Op::task_create, 3, true, std::nullopt});
  EXPECT_EQ(outcomes(plan, Op::lwsem_create, 4), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(outcomes(plan, Op::task_create, 5), (std::vector<bool>{false, false, true, true, true}));
  EXPECT_EQ(outcomes(plan, Op::lwgpio_init, 3), (std::vector<bool>{false, false, false}));
  // Failed calls count too: two that passed and three that failed make 5.
  EXPECT_EQ(plan.calls(Op::task_create), 5u);
  plan.clear();
  EXPECT_EQ(plan.calls(Op::task_create), 0u);
  // Three calls are needed here: a rule that outlived the clear would show only at the third.
  EXPECT_EQ(outcomes(plan, Op::task_create, 3), (std::vector<bool>{false, false, false}));
}

TEST(FaultPlan, ChosenValueOrTheNaturalFailure) {
  sim::FaultPlan plan;
  plan.add({Op::lwsem_create, 1, false, MQX_EINVAL});
  // Both rules share the operation's one call count, so the second failure comes on the very next
  // call.
  plan.add({Op::lwsem_create, 2, false, std::nullopt});
  std::uint32_t value = 0;
  bool has_value = false;
  ASSERT_TRUE(plan.should_fail(Op::lwsem_create, &value, &has_value));
  EXPECT_TRUE(has_value);
  EXPECT_EQ(value, MQX_EINVAL);
  // has_value is still true from the first failure, so the plan itself must set it to false.
  value = 7;
  ASSERT_TRUE(plan.should_fail(Op::lwsem_create, &value, &has_value));
  EXPECT_FALSE(has_value);
  EXPECT_EQ(value, 7u);  // untouched
}

TEST(FaultPlan, NamesRoundTripForEveryOperation) {
  const char *names[] = {"_lwevent_create",      "_lwsem_create",        "_task_create",
                         "_int_install_isr",     "lwgpio_init",          "lwgpio_set_attribute",
                         "lwgpio_int_init",      "_lwadc_init",          "_lwadc_init_input",
                         "_lwadc_set_attribute", "_lwadc_get_attribute", "_lwadc_read",
                         "_lwadc_read_raw"};
  // The names stand in the order of the enumerators, since the loop casts each index to an Op.
  ASSERT_EQ(std::size(names), static_cast<std::size_t>(Op::count));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(sim::FaultPlan::name(static_cast<Op>(i)), names[i]);
    EXPECT_EQ(sim::FaultPlan::from_name(names[i]), static_cast<Op>(i));
  }
  EXPECT_EQ(sim::FaultPlan::from_name("_lwsem_wait"), std::nullopt);
}

TEST(FaultPlan, TheHookAsksTheBoardsPlanWhichResetClears) {
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.faults().add({Op::lwadc_read, 1, true, std::nullopt});
  std::uint32_t value = 0;
  bool has_value = true;
  EXPECT_TRUE(fault::should_fail(Op::lwadc_read, &value, &has_value));
  EXPECT_FALSE(has_value);
  board.reset();
  // The rule held from call 1 on, so it would fail this call as well had the reset kept it.
  EXPECT_FALSE(fault::should_fail(Op::lwadc_read, &value, &has_value));
}

}  // namespace
