// Runs the booted board: to `end` or, without one, until stopped; paced by the pacer, with the
// progress bar drawn between slices. `stop` is set by the signal handlers (Ctrl-C).
#pragma once

#include <functional>
#include <optional>

#include "run/pacing.h"
#include "run/progress.h"
#include "run/run_signals.h"
#include "sim/engine/virtual_time.h"

namespace potlamp::sim {
class Board;
}

namespace potlamp::tool {

// `finished`, when given, is asked after each slice whether the run has nothing left to do; the
// run then ends there, and run_board returns true.
bool run_board(sim::Board &board, std::optional<sim::Nanoseconds> end, Pacer &pacer, ProgressBar &progress,
               const StopFlag &stop, const std::function<bool()> &finished = {});

}  // namespace potlamp::tool
