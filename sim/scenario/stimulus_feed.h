// Schedules a scenario's stimuli as the run comes near them, not all before it starts: a press
// with bounce is thousands of pin edges and a ramp thousands of steps, so a long scenario
// scheduled at once would fill memory with events that a short run never reaches.
#pragma once

#include <vector>

#include "sim/scenario/scenario.h"

namespace potlamp::sim {

// Schedules each stimulus timed from reset (a press with its edges, a ramp with its steps) about a second of
// virtual time before it is due, a few thousand at a time. Stimuli at one instant act in file
// order, a ramp's steps before the other lines. `stimuli` must outlive the run.
void feed_stimuli(const std::vector<Stimulus> &stimuli, Board &board);

// Schedules one stimulus now, to act at `at` (a time not before now).
void schedule_stimulus(const Stimulus &stimulus, Nanoseconds at, Board &board);

// The latest instant at which a stimulus that starts at `at` still acts: a ramp's end, a press's
// release bounce at its longest.
Nanoseconds last_effect(const Stimulus &stimulus, Nanoseconds at);

}  // namespace potlamp::sim
