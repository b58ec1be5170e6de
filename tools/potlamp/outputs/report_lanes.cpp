/*
 * Condenses a run's changes, as they come in, into what can be drawn: exact stretches at the two
 * ends of a dense lane and equal-width bucket totals over the whole of it. A real change first
 * books the time the old value held, which may close buckets and, at the limit, merge them in
 * pairs; only then is it stored in the head or the tail. finish() books the last span and turns
 * head and tail into the details, so it comes once, after the last change. The console part joins
 * characters into bursts and ties a line to the start of its first character.
 */
#include "outputs/report_lanes.h"

#include <algorithm>

namespace potlamp::tool {

using sim::Nanoseconds;

// The bucket limit is made even and at least 2: 5 becomes 4, and 0 or 1 becomes 2.
DenseLane::DenseLane(std::uint32_t initial, std::size_t head, std::size_t tail, std::size_t most_buckets)
    : head_budget_(head),
      tail_budget_(tail),
      most_buckets_(std::max<std::size_t>(2, most_buckets & ~std::size_t{1})),  // even: pairs merge
      initial_(initial),
      value_(initial) {}

void DenseLane::change(Nanoseconds t, std::uint32_t value) {
  if (value == value_) return;
  // Before value_ changes, so that the time up to t is credited to the old value. It also closes
  // the buckets that end at or before t, so the count below goes to the bucket that holds t: at
  // the first width, a change at exactly 1 ms counts in the second bucket.
  account(t);
  value_ = value;
  ++count_;
  ++open_.changes;
  const LaneChange c{t, value};
  if (!past_head_ && head_.size() < head_budget_) {
    head_.push_back(c);
    return;
  }
  if (!past_head_) {
    past_head_ = true;
    head_end_ = t;
  }
  tail_.push_back(c);
  // The change is pushed before the oldest is let go, so last_dropped_ is the change just before
  // tail_.front(); finish() needs its time and value to start the end stretch.
  if (tail_.size() > tail_budget_) {
    last_dropped_ = tail_.front();
    tail_.pop_front();
    dropped_ = true;
  }
}

void DenseLane::account(Nanoseconds t) {
  for (;;) {
    // Worked out anew on each pass, because close_bucket() adds a bucket and may double the width.
    // A value held from 0.5 ms to 2.5 ms at 1 ms width gives 0.5 ms to the first bucket, 1 ms to
    // the second and 0.5 ms to the third, which stays open.
    const Nanoseconds bucket_end = static_cast<Nanoseconds>(buckets_.size() + 1) * width_;
    const Nanoseconds to = std::min(t, bucket_end);
    if (to > since_) {
      auto held =
          std::find_if(held_.begin(), held_.end(), [this](const auto &h) { return h.first == value_; });
      if (held == held_.end()) {
        held_.push_back({value_, 0});
        held = held_.end() - 1;
      }
      held->second += to - since_;
      since_ = to;
    }
    if (t < bucket_end) return;
    close_bucket();
  }
}

void DenseLane::close_bucket() {
  for (const auto &[value, time] : held_) {
    // Strictly longer, so on a tie the value that was seen first in the bucket stays.
    if (time > open_.main_time) {
      open_.main = value;
      open_.main_time = time;
    }
  }
  // No time was booked, as when a change falls at the very end of the run and on a bucket's edge:
  // the bucket then takes the value now held.
  if (held_.empty()) open_.main = value_;
  held_.clear();
  buckets_.push_back(open_);
  open_ = LaneBucket{};
  if (buckets_.size() == most_buckets_) merge_buckets();
}

// Merges in place: slot i is written only after slots 2i and 2i + 1 were read. Four buckets of 1
// ms become two of 2 ms, so the next bucket still starts at 4 ms. With different main values the
// result is an estimate: 1 for 0.6 ms beside 3 for 0.4 ms, then 2 for 0.6 ms beside 3 for 0.4 ms,
// merges to 1, though 3 held for 0.8 ms.
void DenseLane::merge_buckets() {
  for (std::size_t i = 0; i < buckets_.size() / 2; ++i) {
    const LaneBucket &a = buckets_[2 * i];
    const LaneBucket &b = buckets_[2 * i + 1];
    LaneBucket merged{a.changes + b.changes, a.main, a.main_time};
    if (a.main == b.main) {
      merged.main_time += b.main_time;
    } else if (b.main_time > a.main_time) {
      merged.main = b.main;
      merged.main_time = b.main_time;
    }
    buckets_[i] = merged;
  }
  buckets_.resize(buckets_.size() / 2);
  width_ *= 2;
}

void DenseLane::finish(Nanoseconds end) {
  account(end);
  // The bucket the run ended in, if it began before the end.
  if (static_cast<Nanoseconds>(buckets_.size()) * width_ < end || open_.changes > 0) close_bucket();
  details_.clear();
  // With nothing dropped the tail follows the head without a gap, so both make one stretch.
  if (!dropped_) {
    LaneDetail all{0, end, initial_, std::move(head_)};
    all.changes.insert(all.changes.end(), tail_.begin(), tail_.end());
    details_.push_back(std::move(all));
  } else {
    // The start runs up to the first change it could not keep, the end from the last one it let go.
    details_.push_back({0, head_end_, initial_, std::move(head_)});
    // With budgets of 2 and 2 and changes at 1 to 6 ms, the head keeps 1 and 2, the tail keeps 5
    // and 6, and the stretches are 0 to 3 ms and 4 ms to the end; only the buckets cover 3 to 4
    // ms.
    details_.push_back({last_dropped_.t, end, last_dropped_.value, {tail_.begin(), tail_.end()}});
  }
  head_.clear();
  tail_.clear();
}

void ConsoleLane::byte(Nanoseconds t, Nanoseconds character_time) {
  // Held at 0 for a character that would have begun before the run.
  const Nanoseconds from = t > character_time ? t - character_time : 0;
  // Touching characters join: with a character time of 100, ends at 100, 200 and 400 give the
  // bursts 0 to 200 and 300 to 400.
  if (!bursts_.empty() && from <= bursts_.back().to) {
    bursts_.back().to = t;
  } else {
    bursts_.push_back({from, t});
  }
  if (!line_open_) {
    line_open_ = true;
    line_from_ = from;
  }
}

void ConsoleLane::line(Nanoseconds t, std::string_view text) {
  // A line that no character came before starts and ends at t.
  lines_.push_back({line_open_ ? line_from_ : t, t, std::string(text)});
  line_open_ = false;
}

}  // namespace potlamp::tool
