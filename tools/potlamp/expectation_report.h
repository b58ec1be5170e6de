// Expectations for a run of potlamp: those of the scenario file and of --expect-line and
// --fail-line; and the report of the ones that failed, on standard error.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "sim/expectations.h"
#include "sim/scenario.h"

namespace potlamp::tool {

// Names each scenario expectation "<path>:<line>" and adds the command line's.
std::vector<sim::Expectation> gather_expectations(const Options &options, const sim::Scenario &scenario,
                                                  const std::string &scenario_path);

// Unless quiet, prints each failure as "<where>: expected: ..." and "<where>: seen: ...", and
// one line on how many held or failed. Returns the exit status: 0 when all held, 1 otherwise.
int report_expectations(const std::vector<sim::Failure> &failures, std::size_t total, bool quiet);

}  // namespace potlamp::tool
