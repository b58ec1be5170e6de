// Plays a scenario's stimuli on the board: those timed from reset as the run nears them (see
// sim/stimulus_feed.h), those anchored to a console line once that line has come.
#pragma once

#include <vector>

#include "sim/scenario/anchors.h"
#include "sim/scenario/scenario.h"

namespace potlamp::sim {

class ScenarioPlayer final : public Observer {
 public:
  // Schedules the first stimuli and watches the board for anchors; call after reset(), before
  // the run. `scenario` must outlive the run.
  ScenarioPlayer(const Scenario &scenario, Board &board);

  void console_line(Nanoseconds t, std::string_view text) override;
  bool watches_console_bytes() const override { return false; }

  // Whether every stimulus has acted and settled by `now`, and none waits for its anchor.
  bool done(Nanoseconds now) const { return anchored_left_ == 0 && now > settled_; }

 private:
  const Scenario &scenario_;
  Board &board_;
  AnchorWatch anchors_;
  std::vector<std::uint32_t> stimulus_of_anchor_;  // by anchor; kNoAnchor for an expectation's
  std::size_t anchored_left_ = 0;
  Nanoseconds settled_ = 0;  // when the last stimulus scheduled so far has settled
};

}  // namespace potlamp::sim
