// The soak: the unchanged firmware on the simulated board for a long simulated time, with a
// seeded press every few seconds (random hold and contact bounce) and a potentiometer that ramps
// up and down. It checks as it goes that every chase step and every periodic report comes when
// the tick arithmetic says, and that each press gives the scans the debounce rules give. Used by
// the one-hour test (tests/soak) and the day-long benchmark (bench/soak.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "support/firmware_watch.h"

namespace potlamp::test {

using sim::kMillisecond;
using sim::kSecond;

// One press and the scans it must give. Holds are drawn from two bands whose outcome does not
// depend on where the samples fall: at most 150 ms reads low for at most 16 samples and is
// rejected; at least 700 ms still reads low at the 21st sample (at most 300 ms in) and is
// confirmed, and its scan has ended (at most 435 ms plus a report) before the release.
struct PlannedPress {
  Nanoseconds at;
  Nanoseconds hold;
  sim::Bounce bounce;
  bool confirm;
};

struct SoakFigures {
  Nanoseconds simulated_ns = 0;
  std::uint64_t presses = 0;
  std::uint64_t expected_confirmed = 0;
  std::uint64_t expected_rejected = 0;
  std::uint64_t confirmed = 0;
  std::uint64_t rejected = 0;
  std::uint64_t press_mismatches = 0;
};

class Soak {
 public:
  // The scan of a press starts at its first falling edge, or once adc_task ends a report it is
  // printing then (about 13 ms); a scan from release bounce starts within the bounce.
  static constexpr Nanoseconds kStartSlack = 30 * kMillisecond;
  static constexpr Nanoseconds kRampPeriod = 60 * kSecond;
  static constexpr Nanoseconds kRampStep = 100 * kMillisecond;

  explicit Soak(std::uint64_t seed) : random_(seed), chase_(view_), reports_(view_), scans_(view_) {}

  // Resets and boots the board with the observers and the first stimuli; call once per process.
  void start() {
    sim::Board &board = sim::Board::instance();
    board.reset();
    board.keep_history(false);  // the checks watch as the run goes; a day's history is 200 MB
    board.add_observer(&view_);
    board.add_observer(&chase_);
    board.add_observer(&reports_);
    board.add_observer(&scans_);
    board.boot();
    schedule_ramp(0);
    schedule_press(3 * kSecond);
  }

  // Runs up to `t`, checking the presses whose scans are over as it goes.
  void run_until(Nanoseconds t) {
    sim::Board &board = sim::Board::instance();
    while (board.now() < t) {
      board.run_until(std::min(t, board.now() + 60 * kSecond));
      check_finished_presses(board.now());
    }
  }

  const ChaseCheck &chase() const { return chase_; }
  const ReportCheck &reports() const { return reports_; }
  const SchedulerView &view() const { return view_; }
  const SoakFigures &figures() const { return figures_; }
  const FailureLog &press_failures() const { return press_failures_; }

  // The periodic reports that the tick arithmetic gives for [0, now]: every report after the
  // first was predicted from the one before it, so the count is the first plus the predictions.
  std::uint64_t predicted_reports() const { return reports_.predicted + 1; }

 private:
  // A triangle from 0 to 3300 mV and back, one period a minute, in 100 ms steps.
  static std::uint32_t ramp_mv(Nanoseconds t) {
    const Nanoseconds phase = t % kRampPeriod;
    const Nanoseconds half = kRampPeriod / 2;
    const Nanoseconds rise = phase < half ? phase : kRampPeriod - phase;
    return static_cast<std::uint32_t>(rise * 3300 / half);
  }

  void schedule_ramp(Nanoseconds t) {
    sim::Board::instance().at(t, [this, t] {
      sim::Board::instance().set_pot_millivolts(ramp_mv(t));
      schedule_ramp(t + kRampStep);
    });
  }

  Nanoseconds draw(Nanoseconds low, Nanoseconds high) {
    return std::uniform_int_distribution<Nanoseconds>(low, high)(random_);
  }

  // Plans the press at `t` and, at its time, the next one: 1 to 4 s after the release.
  void schedule_press(Nanoseconds t) {
    PlannedPress press;
    press.at = t;
    press.confirm = draw(0, 1) == 1;
    press.hold =
        press.confirm ? draw(700 * kMillisecond, 3 * kSecond) : draw(20 * kMillisecond, 150 * kMillisecond);
    press.bounce.pulses = static_cast<unsigned>(draw(0, 6));
    press.bounce.min_ns = 100'000;
    press.bounce.max_ns = 1'000'000;
    press.bounce.seed = random_();
    pending_.push_back(press);
    ++figures_.presses;
    sim::Board &board = sim::Board::instance();
    board.press(t, press.hold, press.bounce);
    const Nanoseconds next = t + press.hold + draw(1 * kSecond, 4 * kSecond);
    board.at(t, [this, next] { schedule_press(next); });
  }

  void expect_scan(Nanoseconds from, Nanoseconds until, bool confirmed) {
    if (next_scan_ >= scans_.scans.size()) {
      press_failures_.fail(from, "no scan for this press");
      ++figures_.press_mismatches;
      return;
    }
    const ScanLog::Scan &scan = scans_.scans[next_scan_++];
    if (scan.start_ns < from || scan.start_ns > until || scan.confirmed != confirmed) {
      press_failures_.fail(scan.start_ns, std::string("scan expected from ") + std::to_string(from) + ", " +
                                              (confirmed ? "confirmed" : "rejected") + ", got " +
                                              (scan.confirmed ? "confirmed" : "rejected"));
      ++figures_.press_mismatches;
    }
  }

  // Presses released more than 2 s ago have had every scan they give.
  void check_finished_presses(Nanoseconds now) {
    while (!pending_.empty() && pending_.front().at + pending_.front().hold + 2 * kSecond < now) {
      const PlannedPress press = pending_.front();
      pending_.pop_front();
      expect_scan(press.at, press.at + kStartSlack, press.confirm);
      figures_.expected_confirmed += press.confirm ? 1 : 0;
      figures_.expected_rejected += press.confirm ? 0 : 1;
      // A confirmed press's scan is over at its release: bounce there starts a scan that reads
      // high from its second sample on. A short press is released inside its own scan.
      if (press.confirm && press.bounce.pulses > 0) {
        const Nanoseconds release = press.at + press.hold;
        expect_scan(release, release + 2 * press.bounce.max_ns + kStartSlack, false);
        ++figures_.expected_rejected;
      }
    }
    // Scans already matched are not needed again.
    while (next_scan_ > 0) {
      const ScanLog::Scan &scan = scans_.scans.front();
      figures_.confirmed += scan.confirmed ? 1 : 0;
      figures_.rejected += scan.confirmed ? 0 : 1;
      scans_.scans.erase(scans_.scans.begin());
      --next_scan_;
    }
    figures_.simulated_ns = now;
  }

  std::mt19937_64 random_;
  SchedulerView view_;
  ChaseCheck chase_;
  ReportCheck reports_;
  ScanLog scans_;
  std::deque<PlannedPress> pending_;
  std::size_t next_scan_ = 0;
  SoakFigures figures_;
  FailureLog press_failures_;
};

}  // namespace potlamp::test
