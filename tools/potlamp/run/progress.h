// The progress bar of a long bounded run on a terminal, on standard error: virtual time reached,
// the share of the run and the speed. It appears after half a second of wall time, so short runs
// show nothing, and is redrawn at most ten times a second on one line that it clears at the end.
// When the console text goes to the same terminal, the bar keeps the terminal's last row for
// itself and the text scrolls above it.
#pragma once

#include <chrono>
#include <cstdio>

#include "sim/engine/virtual_time.h"

namespace potlamp::tool {

class ProgressBar {
 public:
  // Draws nothing unless `enabled`, nor on a dumb terminal (TERM=dumb), which cannot move the
  // cursor; `below_console`: standard output is the same terminal.
  ProgressBar(bool enabled, bool below_console, sim::Nanoseconds start, sim::Nanoseconds end);
  void update(sim::Nanoseconds now);
  // Clears the line.
  void finish();

  // The bar's text for a run from `start` to `end` that is at `now` after `wall` seconds.
  static std::string line(sim::Nanoseconds start, sim::Nanoseconds end, sim::Nanoseconds now, double wall);

 private:
  bool enabled_;
  bool below_console_;
  bool shown_ = false;
  unsigned rows_ = 0;  // of the terminal, when the bar has its last row
  sim::Nanoseconds start_;
  sim::Nanoseconds end_;
  std::chrono::steady_clock::time_point wall_start_;
  std::chrono::steady_clock::time_point next_draw_;
};

}  // namespace potlamp::tool
