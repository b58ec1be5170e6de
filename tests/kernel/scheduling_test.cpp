// FIFO scheduling: creation preempts the creator, equal priorities never preempt each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

void worker_a(uint32_t parameter) {
  note("a starts " + std::to_string(parameter));
  _time_delay(10);
  note("a wakes");
  _task_block();
}

void worker_b(uint32_t) {
  note("b starts");
  _time_delay(10);
  note("b wakes");
  _task_block();
}

void creator(uint32_t) {
  note("creator");
  _task_id a = _task_create(0, 2, 7);
  note(a != MQX_NULL_TASK_ID ? "a created" : "a failed");
  _task_id b = _task_create(0, 3, 0);
  note(b != MQX_NULL_TASK_ID ? "b created" : "b failed");
  for (;;) _time_delay(1000);
}

const TASK_TEMPLATE_STRUCT kCreationList[] = {
    {1, creator, 1500, 13, "creator", MQX_AUTO_START_TASK, 0, 0},
    {2, worker_a, 1500, 11, "a", 0, 0, 0},
    {3, worker_b, 1500, 11, "b", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Scheduling, MoreUrgentTaskRunsInsideCreateAndTickWakesEqualPrioritiesInFifoOrder) {
  event_log().clear();
  sim::Board &board = boot(kCreationList);
  board.run_until(100 * sim::kMillisecond);
  EXPECT_THAT(notes(), ElementsAre("creator", "a starts 7", "a created", "b starts", "b created", "a wakes",
                                   "b wakes"));
}

// Two equal-priority tasks: the one woken by the tick joins the tail and waits for the runner.
void busy_printer(uint32_t) {
  _time_delay(1);
  note("busy begins");
  for (int i = 0; i < 4; ++i)
    _io_printf("0123456789012345678901234567890123456789\n");  // ~14 ms of console time
  note("busy ends");
  _task_block();
}

void sleeper(uint32_t) {
  _time_delay(1);  // wakes at the same tick as busy_printer, behind it
  note("sleeper runs");
  _time_delay(5);
  note("sleeper again");
  _task_block();
}

void urgent(uint32_t) {
  _time_delay(15);
  note("urgent runs");
  _task_block();
}

const TASK_TEMPLATE_STRUCT kEqualList[] = {
    {1, busy_printer, 1500, 11, "busy", MQX_AUTO_START_TASK, 0, 0},
    {2, sleeper, 1500, 11, "sleeper", MQX_AUTO_START_TASK, 0, 0},
    {3, urgent, 1500, 10, "urgent", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Scheduling, TickNeverPreemptsForAnEqualPriorityTaskButDoesForAMoreUrgentOne) {
  event_log().clear();
  sim::Board &board = boot(kEqualList);
  board.run_until(200 * sim::kMillisecond);
  // The urgent task (woken by the tick while the printer busy-waits) cuts in between two
  // characters; the equal-priority sleeper waits until the printer blocks.
  EXPECT_THAT(notes(),
              ElementsAre("busy begins", "urgent runs", "busy ends", "sleeper runs", "sleeper again"));
  const auto &log = event_log();
  EXPECT_LT(log[1].t_ns, log[2].t_ns);
  EXPECT_EQ(log[3].t_ns, log[2].t_ns);  // the sleeper runs the moment the printer blocks
}

}  // namespace
