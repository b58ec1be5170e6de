/*
 * Draws a throttled one-line bar on standard error. update() returns early until the next draw is
 * due, then has line() build the text and writes it in one of two ways: over the current line, or
 * on a last row kept out of the scrolling region. finish() undoes whichever was used, and does
 * nothing if no bar was drawn.
 */
#include "run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "sim/engine/time_text.h"
#include "terminal/terminal.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr unsigned kWidth = 30;

}  // namespace

// Requiring end > start also keeps the divisor in line() from being zero.
ProgressBar::ProgressBar(bool enabled, bool below_console, sim::Nanoseconds start, sim::Nanoseconds end)
    : enabled_(enabled && end > start && !Terminal::dumb()),
      below_console_(below_console),
      start_(start),
      end_(end),
      wall_start_(Clock::now()),
      next_draw_(wall_start_ + kFirstDraw) {}

std::string ProgressBar::line(sim::Nanoseconds start, sim::Nanoseconds end, sim::Nanoseconds now,
                              double wall) {
  const double done = static_cast<double>(now - start) / static_cast<double>(end - start);
  // Rounds down: half way gives 15 of 30 cells, and the last one fills only at 100%.
  const auto filled = static_cast<unsigned>(done * kWidth);
  std::string bar(filled, '#');
  bar.resize(kWidth, '-');
  char numbers[96];
  // The mean since the bar was constructed, not the current rate: 20 virtual seconds in 4 wall
  // seconds show as 5x.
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
  const std::string text = line(start_, end_, now, wall.count());
  if (!below_console_) {
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
    return;
  }
  // Buffered console text must go out first, so that the cursor position saved below is the one
  // after it.
  std::fflush(stdout);
  if (!shown_) {
    winsize size{};
    rows_ = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 2 ? size.ws_row : 24;
    // Make room below the text, then keep the last row out of the scrolling region (which homes
    // the cursor: it is saved and restored around).
    std::fprintf(stderr, "\n\033[A\0337\033[1;%ur\0338", rows_ - 1);
  }
  // With wrapping off, a text wider than the window cannot spill past the last row and scroll the
  // screen.
  std::fprintf(stderr, "\0337\033[?7l\033[%u;1H\033[2K%s\033[?7h\0338", rows_, text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::finish() {
  if (!shown_) return;
  if (below_console_) {
    std::fflush(stdout);
    std::fprintf(stderr, "\0337\033[r\033[%u;1H\033[2K\0338", rows_);
  } else {
    std::fputs("\r\033[K", stderr);
  }
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace potlamp::tool
