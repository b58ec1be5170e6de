/*
 * Keeps the stretches of time taken by presses and by pot changes, and refuses a new one that
 * overlaps a stretch of its own kind. The two kinds have separate maps, so a press may fall inside
 * a ramp. Only accepted spans are stored, so those in a map do not overlap, and looking at the two
 * neighbours of a new start is enough.
 */
#include "sim/scenario/stimulus_spans.h"

#include <algorithm>

#include "sim/board/button.h"
#include "sim/engine/time_text.h"
#include "sim/scenario/anchors.h"

namespace potlamp::sim {

// Of two spans the one that starts first (at one start, the longer) holds the other's start
// inside it, unless the second starts where the first ends.
const StimulusSpans::Span *StimulusSpans::overlapping(const Spans &spans, const Span &span) {
  const auto next = spans.lower_bound(span.from);
  if (next != spans.end()) {
    const Span &other = next->second;
    // At the same start two instants may coexist, but nothing may share its start with a longer
    // span.
    if (other.from == span.from ? std::max(other.to, span.to) > span.from : other.from < span.to)
      return &other;
  }
  if (next != spans.begin()) {
    const Span &other = std::prev(next)->second;
    // Touching is allowed: after a ramp from 1s to 3s, a setting at 3s passes and one at 2.9s does
    // not.
    if (other.to > span.from) return &other;
  }
  return nullptr;
}

std::optional<StimulusSpans::Overlap> StimulusSpans::take(const Stimulus &s, Nanoseconds at) {
  // Starts as an instant, which is what a pot setting remains.
  Span span{at, at, s.line};
  Spans *spans = &pot_;
  if (const auto *press = std::get_if<PressStimulus>(&s.action)) {
    // A press lasts until its contact settles: the bounce after the release belongs to it.
    span.to = press_settles_at(at, press->hold, bounce_of(*press));
    spans = &presses_;
  } else if (const auto *ramp = std::get_if<RampStimulus>(&s.action)) {
    span.to = later_by(at, ramp->duration);
  } else if (!std::holds_alternative<PotStimulus>(s.action)) {
    return std::nullopt;
  }
  const Span *other = overlapping(*spans, span);
  if (other == nullptr) {
    auto [where, fresh] = spans->try_emplace(span.from, span);
    if (!fresh && span.to > where->second.to) where->second = span;
    return std::nullopt;
  }
  // On equal starts the longer span counts as the earlier, so the message describes a setting made
  // during a ramp.
  const bool other_first = other->from != span.from ? other->from < span.from : other->to >= span.to;
  const Span &earlier = other_first ? *other : span;
  const Span &later = other_first ? span : *other;
  const std::string lines =
      " (lines " + std::to_string(earlier.line) + " and " + std::to_string(later.line) + ")";
  if (spans == &presses_) {
    return Overlap{other->line, "press at " + format_time(later.from) + " starts before the press at " +
                                    format_time(earlier.from) + " is released and settled at " +
                                    format_time(earlier.to) + lines};
  }
  const bool ramp = later.to > later.from;
  return Overlap{other->line, std::string(ramp ? "ramp starting at " : "potentiometer set at ") +
                                  format_time(later.from) + " while the ramp from " +
                                  format_time(earlier.from) + " to " + format_time(earlier.to) + " runs" +
                                  lines};
}

}  // namespace potlamp::sim
