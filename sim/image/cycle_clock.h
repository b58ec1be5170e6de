// Virtual time from executed instructions: one cycle per instruction at the core clock. The
// clock may change (the firmware's clock set-up), and sleeping moves time on without cycles, so
// time is counted from the last such change.
#pragma once

#include <cstdint>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim::image {

class CycleClock {
 public:
  void reset(std::uint64_t hz) {
    hz_ = hz;
    base_time_ = 0;
    base_cycle_ = 0;
  }
  std::uint64_t hz() const { return hz_; }

  // When `cycle` cycles have completed (rounded up to the nanosecond).
  Nanoseconds time_of(std::uint64_t cycle) const {
    const unsigned __int128 elapsed = static_cast<unsigned __int128>(cycle - base_cycle_) * kSecond;
    return base_time_ + static_cast<Nanoseconds>((elapsed + hz_ - 1) / hz_);
  }
  // The first cycle count at which time_of() reaches `t`.
  std::uint64_t first_cycle_at(Nanoseconds t) const {
    if (t <= base_time_) return base_cycle_;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(t - base_time_) * hz_;
    return base_cycle_ + static_cast<std::uint64_t>((scaled + kSecond - 1) / kSecond);
  }

  // The clock runs at `hz` from `cycle` on.
  void change_rate(std::uint64_t hz, std::uint64_t cycle) {
    base_time_ = time_of(cycle);
    base_cycle_ = cycle;
    hz_ = hz;
  }
  // The core slept: at `cycle` the time is `t` (never earlier than it was).
  void skip_to(Nanoseconds t, std::uint64_t cycle) {
    const Nanoseconds now = time_of(cycle);
    base_time_ = t > now ? t : now;
    base_cycle_ = cycle;
  }

 private:
  std::uint64_t hz_ = 1;
  Nanoseconds base_time_ = 0;
  std::uint64_t base_cycle_ = 0;
};

}  // namespace potlamp::sim::image
