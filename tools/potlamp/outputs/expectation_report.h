// Expectations for a run of potlamp: those of the scenario file and of the command line
// (--expect-line, --fail-text, ...); and the report of the ones that failed, on standard error.
#pragma once

#include <functional>
#include <vector>

#include "cli/options.h"
#include "sim/scenario/expectations.h"

namespace potlamp::tool {

// The scenario's expectations followed by the command line's.
std::vector<sim::Expectation> gather_expectations(const Options &options,
                                                  std::vector<sim::Expectation> from_scenario);

// Judges the run that ended at `end`. Unless quiet, prints each failure as "<where>: expected:
// ..." and "<where>: seen: ...", and one line on how many held or failed. Returns the exit
// status: 0 when all held, 1 otherwise. Each failure is also handed to `also`, when given.
int report_expectations(sim::ExpectationChecker &checker, sim::Nanoseconds end, bool quiet,
                        const std::function<void(const sim::Failure &)> &also = nullptr);

}  // namespace potlamp::tool
