// Plays a scenario's stimuli on the board: those timed from reset as the run nears them, those
// anchored to a console line once that line has come, through the same feed (see
// sim/scenario/stimulus_feed.h). An anchored stimulus whose stretch, now that its time is known,
// overlaps another's (a press before the last one settled, a setting inside a ramp) is not
// played: it is a late error of the scenario, named with both lines.
#pragma once

#include <memory>
#include <vector>

#include "sim/scenario/anchors.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/stimulus_feed.h"
#include "sim/scenario/stimulus_spans.h"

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
  // When the last stimulus scheduled so far settles (those awaiting an anchor aside).
  Nanoseconds settled() const { return settled_; }
  // The anchored lines refused once their times were known, in the order they came.
  const std::vector<ScenarioError> &late_errors() const { return late_errors_; }

 private:
  const Scenario &scenario_;
  AnchorWatch anchors_;
  std::shared_ptr<StimulusFeed> feed_;
  StimulusSpans spans_;
  std::vector<std::uint32_t> stimulus_of_anchor_;  // by anchor; kNoAnchor for an expectation's
  std::size_t anchored_left_ = 0;
  Nanoseconds settled_ = 0;  // when the last stimulus scheduled so far has settled
  std::vector<ScenarioError> late_errors_;
};

}  // namespace potlamp::sim
