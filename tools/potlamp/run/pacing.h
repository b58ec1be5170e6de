// Paces virtual time to the wall clock by a factor (--speed), or lets it run as fast as the
// machine allows. The board runs in slices; after each one the pacer waits until the wall clock
// has caught up with the virtual time the slice reached.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sim/engine/virtual_time.h"

namespace potlamp::tool {

// A speed: virtual seconds per wall second, or none for "as fast as possible".
struct Speed {
  std::optional<double> factor;
  bool max() const { return !factor.has_value(); }
};

inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1'000'000;

// "max", or a factor from 0.001 to 1000000 ("0.1", "2", "1000", also "10x").
std::optional<Speed> parse_speed(std::string_view text, std::string *error);
// "max", "1x", "0.5x", "250x".
std::string speed_text(const Speed &speed);

class Pacer {
 public:
  explicit Pacer(Speed speed) : speed_(speed) {}

  const Speed &speed() const { return speed_; }
  // Virtual time `now` and the wall clock's present correspond: call before the first slice.
  void start(sim::Nanoseconds now) { anchor(now); }
  // Changes the speed from virtual time `now` on.
  void set_speed(Speed speed, sim::Nanoseconds now);
  // While paused, virtual time stands still and the wall clock is not caught up with afterwards.
  void pause(bool paused, sim::Nanoseconds now);
  bool paused() const { return paused_; }

  // The virtual time the next slice from `now` should run to: about 10 ms of wall time.
  sim::Nanoseconds slice_end(sim::Nanoseconds now) const;
  // Sleeps until the wall clock has caught up with virtual time `now` (at once at max speed),
  // but not past `deadline`, so that callers can look at input meanwhile. Returns true when it
  // has caught up, i.e. the next slice may run.
  bool wait(sim::Nanoseconds now, std::chrono::steady_clock::time_point deadline);
  // The wall-clock time at which virtual time `now` is due (the distant past at max speed).
  std::chrono::steady_clock::time_point due(sim::Nanoseconds now) const;

 private:
  void anchor(sim::Nanoseconds now);

  Speed speed_;
  bool paused_ = false;
  bool anchored_ = false;
  std::chrono::steady_clock::time_point wall_anchor_;
  sim::Nanoseconds virtual_anchor_ = 0;
};

}  // namespace potlamp::tool
