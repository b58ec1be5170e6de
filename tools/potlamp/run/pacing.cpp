/*
 * Ties virtual time to the wall clock through an anchor, a pair of instants taken as simultaneous,
 * and measures each due time from it through the speed factor. A caller asks slice_end() how far
 * to run, runs there, then calls wait(). Changing the speed or the pause state moves the anchor,
 * so a new factor applies only to virtual time after the change.
 */
#include "run/pacing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>

#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr sim::Nanoseconds kWallSlice = 10 * sim::kMillisecond;
constexpr sim::Nanoseconds kMaxSlice = sim::kSecond;  // at max speed: Ctrl-C and input stay responsive

}  // namespace

std::optional<Speed> parse_speed(std::string_view text, std::string *error) {
  if (text == "max") return Speed{};
  std::string_view number = text;
  if (number.ends_with('x')) number.remove_suffix(1);
  double factor = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), factor);
  // from_chars also reads "inf" and "nan"; a NaN would pass both range comparisons, hence
  // isfinite. Only one 'x' was removed, so "10xx" stops before the end and is refused.
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(factor) ||
      factor < kMinSpeed || factor > kMaxSpeed) {
    *error = "bad speed '" + sim::printable(text) +
             "', expected max or a factor from 0.001 to 1000000, e.g. 0.1, 1 or 1000";
    return std::nullopt;
  }
  return Speed{factor};
}

std::string speed_text(const Speed &speed) {
  if (speed.max()) return "max";
  char text[32];
  std::snprintf(text, sizeof text, "%gx", *speed.factor);
  return text;
}

void Pacer::anchor(sim::Nanoseconds now) {
  wall_anchor_ = Clock::now();
  virtual_anchor_ = now;
  anchored_ = true;
}

void Pacer::set_speed(Speed speed, sim::Nanoseconds now) {
  speed_ = speed;
  anchor(now);
}

void Pacer::pause(bool paused, sim::Nanoseconds now) {
  paused_ = paused;
  anchor(now);
}

sim::Nanoseconds Pacer::slice_end(sim::Nanoseconds now) const {
  if (paused_) return now;
  if (speed_.max()) return now + kMaxSlice;
  const double slice = static_cast<double>(kWallSlice) * *speed_.factor;
  // At 1x a slice is 10 ms of virtual time; from 100x on it stays at one second.
  return now + static_cast<sim::Nanoseconds>(std::clamp(slice, 1000.0, static_cast<double>(kMaxSlice)));
}

Clock::time_point Pacer::due(sim::Nanoseconds now) const {
  if (speed_.max() || now < virtual_anchor_) return Clock::time_point::min();
  // At 10x, 50 ms of virtual time past the anchor is due 5 ms of wall time after it.
  const double wall_ns = static_cast<double>(now - virtual_anchor_) / *speed_.factor;
  return wall_anchor_ + std::chrono::nanoseconds(static_cast<std::int64_t>(wall_ns));
}

bool Pacer::wait(sim::Nanoseconds now, Clock::time_point deadline) {
  if (!anchored_) anchor(now);
  if (paused_) {
    std::this_thread::sleep_until(deadline);
    return false;
  }
  if (speed_.max()) return true;
  const auto when = due(now);
  std::this_thread::sleep_until(when < deadline ? when : deadline);
  return when <= deadline;
}

}  // namespace potlamp::tool
