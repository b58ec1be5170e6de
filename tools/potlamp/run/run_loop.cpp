/*
 * Alternates between running the board for one slice and waiting for the wall clock, checking for
 * a stop, the board's own end and the time limit before each slice.
 */
#include "run/run_loop.h"

#include <algorithm>

#include "bsp.h"
#include "run/run_signals.h"
#include "sim/board/board.h"

namespace potlamp::tool {

bool run_board(sim::Board &board, std::optional<sim::Nanoseconds> end, Pacer &pacer, ProgressBar &progress,
               const StopFlag &stop, const std::function<bool()> &finished) {
  const auto forever = std::chrono::steady_clock::time_point::max();
  pacer.start(board.now());
  while (stop.load(std::memory_order_relaxed) == 0 && !board.ended() && (!end || board.now() < *end)) {
    // Stopped (Ctrl-Z) and continued: the pace goes on from here, with no burst to catch up.
    if (take_continued()) pacer.start(board.now());
    sim::Nanoseconds next = pacer.slice_end(board.now());
    // The last slice is shortened to land on the limit.
    if (end) next = std::min(next, *end);
    board.run_until(next);
    progress.update(board.now());
    // Asked before the wait, so a finished run returns without sleeping out its last slice.
    if (finished && finished()) {
      progress.finish();
      return true;
    }
    pacer.wait(board.now(), forever);
  }
  progress.finish();
  return false;
}

}  // namespace potlamp::tool
