// Schedules a scenario's stimuli as the run comes near them, not all before it starts: a press
// with bounce is thousands of pin edges and a ramp thousands of steps, so a long scenario
// scheduled at once would fill memory with events that a short run never reaches. Stimuli timed
// from reset are known before the run; an anchored one joins once its anchor's line has come,
// counted from there, and is then fed like the others.
#pragma once

#include <memory>
#include <vector>

#include "sim/scenario/scenario.h"

namespace potlamp::sim {

class StimulusFeed {
 public:
  // Feeds the stimuli timed from reset from now on. `stimuli` must outlive the run.
  static std::shared_ptr<StimulusFeed> start(const std::vector<Stimulus> &stimuli, Board &board);

  // Stimulus `index` (anchored) is due at `at`, a time not before now: it is scheduled about a
  // second before then.
  void add(std::uint32_t index, Nanoseconds at);

  // Use start().
  StimulusFeed(const std::vector<Stimulus> &stimuli, Board &board);

 private:
  struct Due {
    Nanoseconds at;
    bool not_ramp;  // at one instant ramps first, then file order
    std::uint32_t index;
    auto operator<=>(const Due &) const = default;
  };
  // Schedules what is due within the look-ahead (a batch at most), and a wake for the rest.
  void refill();
  void wake_at(Nanoseconds when);
  bool next(Due *due) const;
  void take();

  const std::vector<Stimulus> &stimuli_;
  Board &board_;
  std::weak_ptr<StimulusFeed> self_;
  std::vector<Due> timed_;  // by time
  std::size_t next_timed_ = 0;
  std::vector<Due> anchored_;     // a heap, the earliest on top
  Nanoseconds wake_ = kEndOfRun;  // the earliest wake scheduled and not yet come
};

// Schedules one stimulus now, to act at `at` (a time not before now).
void schedule_stimulus(const Stimulus &stimulus, Nanoseconds at, Board &board);

// The latest instant at which a stimulus that starts at `at` still acts: a ramp's end, a press's
// release bounce at its longest.
Nanoseconds last_effect(const Stimulus &stimulus, Nanoseconds at);

}  // namespace potlamp::sim
