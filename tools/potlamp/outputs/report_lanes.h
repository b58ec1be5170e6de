// What the --report page draws, kept as the run goes: the changes of each lane.
//
// A run of hours stays a file of a few megabytes and a writer of flat memory:
// - A sparse lane (the LEDs, the button pin, the potentiometer, the console's bursts and lines)
//   keeps every change of the run: tens of thousands an hour.
// - A dense lane (the running task, each handler: hundreds of changes a simulated second, millions
//   an hour) keeps every change of the run's start (up to a budget) and of its end (the last
//   changes, up to a budget), and a summary of the whole run in buckets of equal width: how many
//   changes each holds, and the value that held longest in it. The buckets start at 1 ms; when
//   there would be more than a set number, neighbours are merged and the width doubles.
// The page decimates for its zoom as it draws: of the changes in one pixel column it draws the
// column as busy (from the value before them to the value after), so no change is lost at any
// zoom; where a dense lane has no changes, it draws the buckets, hatched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/engine/virtual_time.h"

namespace potlamp::tool {

struct LaneChange {
  sim::Nanoseconds t;
  std::uint32_t value;
};

// Every change of a lane.
class SparseLane {
 public:
  explicit SparseLane(std::uint32_t initial) : initial_(initial), value_(initial) {}
  // Keeps `value` from `t` on (times never go back); the same value again is no change.
  void change(sim::Nanoseconds t, std::uint32_t value) {
    if (value == value_) return;
    value_ = value;
    changes_.push_back({t, value});
  }
  std::uint32_t initial() const { return initial_; }
  const std::vector<LaneChange> &changes() const { return changes_; }

 private:
  std::uint32_t initial_;
  std::uint32_t value_;
  std::vector<LaneChange> changes_;
};

// A stretch of a dense lane drawn change by change: its value at `from` and every change from
// there up to `to`.
struct LaneDetail {
  sim::Nanoseconds from = 0;
  sim::Nanoseconds to = 0;
  std::uint32_t initial = 0;
  std::vector<LaneChange> changes;
};

// The summary of a bucket: how many changes fell in it, and which value held longest in it
// (merged buckets keep the longer of their two; exact at the first width).
struct LaneBucket {
  std::uint32_t changes = 0;
  std::uint32_t main = 0;
  sim::Nanoseconds main_time = 0;
};

class DenseLane {
 public:
  static constexpr sim::Nanoseconds kFirstWidth = 1'000'000;  // 1 ms
  // Budgets as the report uses them: 40 000 changes at each end (the first 100 s and the last
  // 100 s of SysTick, whose 200 entries and 200 returns a second are the densest lane), and
  // 16 384 buckets (256 ms each for an hour).
  static constexpr std::size_t kHead = 40'000;
  static constexpr std::size_t kTail = 40'000;
  static constexpr std::size_t kMostBuckets = 16'384;

  explicit DenseLane(std::uint32_t initial, std::size_t head = kHead, std::size_t tail = kTail,
                     std::size_t most_buckets = kMostBuckets);

  void change(sim::Nanoseconds t, std::uint32_t value);
  // The run ended at `end`: the last buckets are closed and the stretches end there.
  void finish(sim::Nanoseconds end);

  // After finish(): the stretches drawn change by change, in time order (one when every change
  // fitted, else the start and the end), and the buckets over [0, end).
  const std::vector<LaneDetail> &details() const { return details_; }
  const std::vector<LaneBucket> &buckets() const { return buckets_; }
  sim::Nanoseconds bucket_width() const { return width_; }
  std::uint64_t change_count() const { return count_; }

 private:
  // The value held from since_ to `t` goes into the buckets it covers.
  void account(sim::Nanoseconds t);
  void close_bucket();
  void merge_buckets();

  std::size_t head_budget_;
  std::size_t tail_budget_;
  std::size_t most_buckets_;
  std::uint32_t initial_;
  std::uint32_t value_;
  sim::Nanoseconds since_ = 0;  // value_ holds from here
  std::uint64_t count_ = 0;

  std::vector<LaneChange> head_;
  std::deque<LaneChange> tail_;
  bool past_head_ = false;         // the head is full: changes go to the tail
  sim::Nanoseconds head_end_ = 0;  // the first change that did not go in the head
  bool dropped_ = false;           // the tail has let changes go
  LaneChange last_dropped_{0, 0};  // the latest of them

  // The bucket being filled (at index buckets_.size()), the time each value held in it.
  sim::Nanoseconds width_ = kFirstWidth;
  LaneBucket open_;
  std::vector<std::pair<std::uint32_t, sim::Nanoseconds>> held_;
  std::vector<LaneBucket> buckets_;

  std::vector<LaneDetail> details_;
};

// The console's transmitter: when it was busy, as bursts of back-to-back characters, and each
// line with the time of its first character's start and of its end.
struct ConsoleBurst {
  sim::Nanoseconds from;
  sim::Nanoseconds to;
};
struct ConsoleLine {
  sim::Nanoseconds from;
  sim::Nanoseconds to;
  std::string text;
};

class ConsoleLane {
 public:
  // A character ended at `t` after `character_time`.
  void byte(sim::Nanoseconds t, sim::Nanoseconds character_time);
  void line(sim::Nanoseconds t, std::string_view text);
  const std::vector<ConsoleBurst> &bursts() const { return bursts_; }
  const std::vector<ConsoleLine> &lines() const { return lines_; }

 private:
  std::vector<ConsoleBurst> bursts_;
  std::vector<ConsoleLine> lines_;
  bool line_open_ = false;
  sim::Nanoseconds line_from_ = 0;
};

}  // namespace potlamp::tool
