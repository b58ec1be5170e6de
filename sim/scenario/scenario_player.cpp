/*
 * Hands stimuli to the feed and tracks when the last one settles. The constructor records the
 * spans of those timed from reset and files the others by anchor; console_line later gives these a
 * time, checks them against the recorded spans and feeds them.
 */
#include "sim/scenario/scenario_player.h"

namespace potlamp::sim {

ScenarioPlayer::ScenarioPlayer(const Scenario &scenario, Board &board)
    : scenario_(scenario),
      anchors_(scenario.anchors),
      stimulus_of_anchor_(scenario.anchors.size(), kNoAnchor) {
  for (std::uint32_t i = 0; i < scenario.stimuli.size(); ++i) {
    const Stimulus &s = scenario.stimuli[i];
    if (s.anchor == kNoAnchor) {
      settled_ = std::max(settled_, last_effect(s, s.at));
      spans_.take(s, s.at);  // the parser refused every overlap among these
    } else {
      stimulus_of_anchor_[s.anchor] = i;
      ++anchored_left_;
    }
  }
  feed_ = StimulusFeed::start(scenario.stimuli, board);
  board.add_observer(this);
}

void ScenarioPlayer::console_line(Nanoseconds t, std::string_view text) {
  for (const std::uint32_t anchor : anchors_.note_line(text)) {
    const std::uint32_t index = stimulus_of_anchor_[anchor];
    if (index == kNoAnchor) continue;
    const Stimulus &s = scenario_.stimuli[index];
    // Counted down before the checks below, so that done() does not wait for a stimulus that is
    // dropped or refused.
    --anchored_left_;
    // `s.at` is an offset here: 200ms after a line at 3s gives 3.2s.
    const Nanoseconds at = later_by(t, s.at);
    if (at == kEndOfRun) continue;  // beyond any run
    if (auto overlap = spans_.take(s, at)) {
      late_errors_.push_back({s.line, std::move(overlap->message)});
      continue;
    }
    feed_->add(index, at);
    settled_ = std::max(settled_, last_effect(s, at));
  }
}

}  // namespace potlamp::sim
