/*
 * Draws a progress bar on one terminal line, rewriting it in place as simulated time moves from
 * start to end. update() may be called often: it draws nothing in the first half second of wall
 * time, and after that redraws at most once every 100 ms. finish() erases the line, but only if
 * update() has drawn one.
 */
#include "progress.h"

#include <string>

#include "sim/time_text.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr unsigned kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(bool enabled, sim::Nanoseconds start, sim::Nanoseconds end, std::FILE *out)
    : enabled_(enabled && end > start), start_(start), end_(end), out_(out), wall_start_(Clock::now()),
      next_draw_(wall_start_ + kFirstDraw) {}

std::string ProgressBar::line(sim::Nanoseconds start, sim::Nanoseconds end, sim::Nanoseconds now, double wall) {
  const double done = static_cast<double>(now - start) / static_cast<double>(end - start);
  const auto filled = static_cast<unsigned>(done * kWidth);
  // A `done` of 0.5 gives 15 '#' and then 15 '-'. A `now` past the end gives more than 30 '#',
  // which the resize cuts back to the width.
  std::string bar(filled, '#');
  bar.resize(kWidth, '-');
  char numbers[96];
  const double speed = wall > 0 ? static_cast<double>(now - start) / 1e9 / wall : 0;
  std::snprintf(numbers, sizeof numbers, "%5.1f%%  speed %.0fx", done * 100, speed);
  return "[" + bar + "] " + sim::format_time(now) + " of " + sim::format_time(end) + "  " + numbers;
}

void ProgressBar::update(sim::Nanoseconds now) {
  if (!enabled_) return;
  const auto wall_now = Clock::now();
  if (wall_now < next_draw_) return;
  next_draw_ = wall_now + kRedraw;
  const std::chrono::duration<double> wall = wall_now - wall_start_;
  std::fprintf(out_, "\r%s\033[K", line(start_, end_, now, wall.count()).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressBar::finish() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace potlamp::tool
