// 10 kHz of falling edges on the button pin for 60 simulated seconds: the handler runs for every
// edge, each scan starts at the first edge after the previous one ended (no wake-up lost or
// doubled), each scan decides as the debounce rules give for the levels it sampled, the chase and
// the periodic reports keep their timing, and a normal press afterwards still works.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "support/firmware_watch.h"
#include "support/in_child.h"

namespace {

using potlamp::sim::Board;
using potlamp::sim::kMicrosecond;
using potlamp::sim::kMillisecond;
using potlamp::sim::kSecond;
using potlamp::sim::Nanoseconds;
using potlamp::sim::PinDrive;
using namespace potlamp::test;

constexpr Nanoseconds kPeriod = 100 * kMicrosecond;  // 10 kHz
constexpr Nanoseconds kLowTime = 50 * kMicrosecond;
constexpr std::uint64_t kEdges = 600'000;  // 60 s

// The storm: the pin falls at start + j * kPeriod and is released kLowTime later.
struct Storm {
  Nanoseconds start;
  Nanoseconds end() const { return start + kEdges * kPeriod; }
  bool high_at(Nanoseconds t) const { return t < start || t >= end() || (t - start) % kPeriod >= kLowTime; }
  // The first falling edge strictly after `t`.
  Nanoseconds edge_after(Nanoseconds t) const {
    if (t < start) return start;
    return start + ((t - start) / kPeriod + 1) * kPeriod;
  }
};

void schedule_edge(const Storm &storm, std::uint64_t j) {
  if (j == kEdges) return;
  const Nanoseconds t = storm.start + j * kPeriod;
  Board::instance().at(t, [storm, j, t] {
    Board::instance().drive_button(PinDrive::low);
    Board::instance().at(t + kLowTime, [storm, j] {
      Board::instance().drive_button(PinDrive::release);
      schedule_edge(storm, j + 1);
    });
  });
}

struct StormCase {
  const char *name;
  Nanoseconds tick_phase;  // where in each period the 5 ms ticks fall: in the low or high half
  bool confirm;            // what samples taken at ticks give
};

void PrintTo(const StormCase &c, std::ostream *os) {
  *os << c.name;
}

class StormTest : public ::testing::TestWithParam<StormCase> {};

TEST_P(StormTest, EveryEdgeHandledEveryScanByTheRulesTimingKept) {
  const StormCase c = GetParam();
  EXPECT_IN_CHILD([&] {
    SchedulerView view;
    ChaseCheck chase(view);
    ReportCheck reports(view);
    ScanLog scans(view, true);
    Board &board = Board::instance();
    board.reset();
    for (potlamp::sim::Observer *o :
         std::initializer_list<potlamp::sim::Observer *>{&view, &chase, &reports, &scans}) {
      board.add_observer(o);
    }
    board.boot();
    board.run_until(2 * kSecond);  // start-up done, the button armed

    // Ticks fall every 5 ms = 50 periods, so every tick sees the storm at the same phase.
    const Storm storm{view.last_tick_ns + 5 * kMillisecond + kPeriod - c.tick_phase};
    schedule_edge(storm, 0);
    const std::uint64_t interrupts_before = view.button_interrupts;
    board.run_until(storm.end() + kSecond);
    const std::uint64_t handled = view.button_interrupts - interrupts_before;
    const std::size_t storm_scans = scans.scans.size();

    // A normal press afterwards.
    const Nanoseconds press_at = storm.end() + 2 * kSecond;
    board.press(press_at, kSecond, potlamp::sim::Bounce{3});
    board.run_until(press_at + 3 * kSecond);

    EXPECT_EQ(handled, kEdges);
    EXPECT_EQ(view.drifted_ticks, 0u);
    EXPECT_EQ(chase.failures.count, 0u) << chase.failures.summary();
    EXPECT_EQ(reports.failures.count, 0u) << reports.failures.summary();
    EXPECT_FALSE(chase.stalled(board.now()));
    EXPECT_FALSE(reports.stalled(board.now()));
    EXPECT_EQ(scans.double_actions, 0u);
    ASSERT_GE(scans.scans.size(), storm_scans + 1);
    const ScanLog::Scan &after = scans.scans[storm_scans];
    EXPECT_EQ(after.start_ns, press_at);
    EXPECT_TRUE(after.confirmed);

    std::uint64_t on_time_starts = 0;
    std::uint64_t confirmed = 0;
    Nanoseconds previous_end = 0;
    for (std::size_t i = 0; i < storm_scans; ++i) {
      const ScanLog::Scan &scan = scans.scans[i];
      SCOPED_TRACE("scan " + std::to_string(i) + " from " + std::to_string(scan.start_ns));
      ASSERT_NE(scan.end_ns, 0u);
      // The first edge after the previous scan's end wakes the task: at once, or once
      // adc_task ends the report it prints then.
      const Nanoseconds edge = storm.edge_after(previous_end);
      EXPECT_GE(scan.start_ns, edge);
      EXPECT_LT(scan.start_ns, edge + 20 * kMillisecond);
      on_time_starts += scan.start_ns == edge ? 1 : 0;
      previous_end = scan.end_ns;

      // Every sample read the level the pin had then, and the scan decided by the rules.
      int high = 0;
      for (const auto &sample : scan.samples) {
        EXPECT_EQ(sample.high, storm.high_at(sample.t_ns)) << "sample at " << sample.t_ns;
        high += sample.high ? 1 : 0;
      }
      const auto taken = static_cast<int>(scan.samples.size());
      if (scan.confirmed) {
        ++confirmed;
        // The 30th sample is the instant of the toggle; it may already be in the list when
        // the task then waited for the report semaphore.
        const bool deciding_listed = taken == 30;
        const int total_high = high + (deciding_listed ? 0 : storm.high_at(scan.confirmed_ns) ? 1 : 0);
        EXPECT_EQ(deciding_listed ? taken : taken + 1, 30);
        EXPECT_LE(total_high, 9);
      } else {
        // Gave up at its 10th high sample, at the end of the scan.
        EXPECT_TRUE(storm.high_at(scan.end_ns));
        EXPECT_EQ(high, 9);
        EXPECT_LT(taken, 30);
      }
      if (scan.start_ns > storm.end()) break;
    }
    // Samples at ticks read the phase that the case chose; only the wake-up samples and the few
    // that a report pushes off their tick read otherwise.
    if (c.confirm) {
      EXPECT_GT(confirmed, storm_scans * 9 / 10);
    } else {
      EXPECT_LT(confirmed, storm_scans / 10 + 1);
    }
    EXPECT_GT(on_time_starts, storm_scans * 9 / 10);
    EXPECT_GT(storm_scans, c.confirm ? 100u : 300u);
    std::printf(
        "storm %s: %llu edges, %llu handled, %zu scans (%llu confirmed, %llu started at their edge), "
        "%llu chase steps (%llu late), %llu periodic reports\n",
        c.name, static_cast<unsigned long long>(kEdges), static_cast<unsigned long long>(handled),
        storm_scans, static_cast<unsigned long long>(confirmed),
        static_cast<unsigned long long>(on_time_starts), static_cast<unsigned long long>(chase.steps),
        static_cast<unsigned long long>(chase.late), static_cast<unsigned long long>(reports.reports));
  });
}

INSTANTIATE_TEST_SUITE_P(TenKilohertz, StormTest,
                         ::testing::Values(StormCase{"ticks in the low half", 25 * kMicrosecond, true},
                                           StormCase{"ticks in the high half", 75 * kMicrosecond, false}),
                         [](const auto &info) {
                           return std::string(info.param.confirm ? "TicksSeeLow" : "TicksSeeHigh");
                         });

}  // namespace
