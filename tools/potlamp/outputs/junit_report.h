// The --junit file: the run's expectations as a JUnit XML report for CI report tools, one test
// case per expectation, named by where it was given and its text; a failed one carries the
// "expected" and "seen" lines that standard error shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outputs/output_file.h"
#include "sim/scenario/expectations.h"

namespace potlamp::tool {

// One name for each expectation: "SOURCE:LINE: <the scenario line>", or the option and its text
// ("--expect-line \"TEXT\"") for those of the command line. `scenario_text` is the whole file,
// `source` its name as reports show it.
std::vector<std::string> junit_case_names(const std::vector<sim::Expectation> &expectations,
                                          std::string_view scenario_text, const std::string &source);

// Writes the report: a suite named `suite`, a test case for each name, `failures` as
// ExpectationChecker::finish() gave them, and the run's wall time.
void write_junit(OutputFile &out, const std::string &suite, const std::vector<std::string> &names,
                 const std::vector<sim::Failure> &failures, double wall_seconds);

}  // namespace potlamp::tool
