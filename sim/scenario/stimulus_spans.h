// The stretches of time that presses and potentiometer settings take, kept apart: a press may
// not start before the previous one has settled, and nothing may set the potentiometer while a
// ramp runs. Stimuli timed from reset are checked as the scenario is read; an anchored one once
// its anchor's line has come and its times are known.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "sim/scenario/scenario.h"

namespace potlamp::sim {

class StimulusSpans {
 public:
  struct Overlap {
    unsigned other_line;  // of the stimulus taken already
    std::string message;  // naming both lines
  };
  // Takes the stretch of `s` acting from `at`; when it overlaps one taken already, returns what
  // is wrong and takes nothing.
  std::optional<Overlap> take(const Stimulus &s, Nanoseconds at);

 private:
  struct Span {
    Nanoseconds from;
    Nanoseconds to;  // exclusive; a setting's is its own instant
    unsigned line;
  };
  // By start. Spans that were taken never overlap, so at one start there is one span, or any
  // number of instants (one kept).
  using Spans = std::map<Nanoseconds, Span>;
  static const Span *overlapping(const Spans &spans, const Span &span);

  Spans presses_;
  Spans pot_;
};

}  // namespace potlamp::sim
