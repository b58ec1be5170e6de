// _time_delay(ms) wakes the caller at the N-th tick after the call, N = ceil(ms / 5) + 1 at 200 Hz.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;

namespace {

struct DelayCase {
  uint32_t ms;
  uint64_t ticks;
};
const DelayCase kCases[] = {{1, 2}, {4, 2}, {5, 2}, {6, 3}, {10, 3}, {20, 5}, {100, 21}, {1000, 201}};

uint64_t measured_ticks[std::size(kCases)];
sim::Nanoseconds measured_ns[std::size(kCases)];
sim::Nanoseconds zero_delay_ns;

void delayer(uint32_t) {
  _time_delay(3);  // start from the middle of a tick period
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    sim::Nanoseconds t0 = sim::Board::instance().now();
    uint64_t before = _time_get_ticks();
    _time_delay(kCases[i].ms);
    measured_ticks[i] = _time_get_ticks() - before;
    measured_ns[i] = sim::Board::instance().now() - t0;
  }
  sim::Nanoseconds t0 = sim::Board::instance().now();
  _time_delay(0);
  zero_delay_ns = sim::Board::instance().now() - t0;
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, delayer, 1500, 11, "delayer", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(TimeDelay, WakesAtTheNthTickAfterTheCall) {
  sim::Board &board = boot(kList);
  board.run_until(2 * sim::kSecond);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(std::to_string(kCases[i].ms) + " ms");
    EXPECT_EQ(measured_ticks[i], kCases[i].ticks);
    // Called just after a tick, so the wait is just under N tick periods and over N - 1.
    EXPECT_GT(measured_ns[i], (kCases[i].ticks - 1) * 5 * sim::kMillisecond);
    EXPECT_LE(measured_ns[i], kCases[i].ticks * 5 * sim::kMillisecond);
  }
  EXPECT_EQ(zero_delay_ns, 0u);
}

// Delays that end at the same tick end in the order they were asked for, whatever other delays
// were asked for in between (shorter ones, and a long one that stays at the end of the list).
struct Delays {
  uint32_t first_ms, second_ms;
};
const Delays kDelays[] = {{50, 0}, {20, 30}, {50, 0}, {20, 30}, {1000, 0}};
std::vector<std::pair<int, uint64_t>> wakes;  // (task, tick since the first task started)
uint64_t start_tick;

void same_tick_delayer(uint32_t n) {
  if (n == 0) start_tick = _time_get_ticks();
  for (uint32_t ms : {kDelays[n].first_ms, kDelays[n].second_ms}) {
    if (ms == 0) break;
    _time_delay(ms);
    wakes.emplace_back(static_cast<int>(n), _time_get_ticks() - start_tick);
  }
  _task_block();
}

const TASK_TEMPLATE_STRUCT kSameTickList[] = {
    {1, same_tick_delayer, 1500, 11, "d0", MQX_AUTO_START_TASK, 0, 0},
    {2, same_tick_delayer, 1500, 11, "d1", MQX_AUTO_START_TASK, 1, 0},
    {3, same_tick_delayer, 1500, 11, "d2", MQX_AUTO_START_TASK, 2, 0},
    {4, same_tick_delayer, 1500, 11, "d3", MQX_AUTO_START_TASK, 3, 0},
    {5, same_tick_delayer, 1500, 11, "d4", MQX_AUTO_START_TASK, 4, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(TimeDelay, DelaysEndingAtOneTickEndInTheOrderTheyWereAskedFor) {
  wakes.clear();
  sim::Board &board = boot(kSameTickList);
  board.run_until(2 * sim::kSecond);
  // 20 ms: 5 ticks, 30 ms: 7, 50 ms: 11, 1000 ms: 201.
  const std::vector<std::pair<int, uint64_t>> expected = {{1, 5},  {3, 5},  {0, 11}, {2, 11},
                                                          {1, 12}, {3, 12}, {4, 201}};
  EXPECT_EQ(wakes, expected);
}

}  // namespace
