// The --junit file: the run as a JUnit XML report for CI report tools (the format Jenkins and
// GitLab read; tests/outputs/junit.xsd). One test case per expectation, named by where it was
// given and its text, its time the virtual time of its verdict; a failed one carries the
// "expected" and "seen" lines that standard error shows. A run that the firmware ended (exit 3)
// or whose output could not be written (exit 2) adds a test case in error, and the console is the
// suite's <system-out>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outputs/output_file.h"
#include "sim/engine/virtual_time.h"
#include "sim/scenario/expectations.h"

namespace potlamp::tool {

// One name for each expectation: "SOURCE:LINE: <the scenario line>" (its words, one blank apart,
// without its comment), or the option and its text ("--expect-line \"TEXT\"") for those of the
// command line. `scenario_text` is the whole file, `source` its name as reports show it. The
// text is read once, whatever the number of expectations.
std::vector<std::string> junit_case_names(const std::vector<sim::Expectation> &expectations,
                                          std::string_view scenario_text, const std::string &source);

// What ended the run, when it was not the expectations' verdict.
struct JunitError {
  std::string type;     // "firmware", "kernel" or "output"
  std::string message;  // one line
  std::string detail;   // what standard error said, line by line
};

struct JunitRun {
  std::string suite;
  std::vector<std::string> names;         // by expectation
  std::vector<sim::Nanoseconds> decided;  // by expectation: when its verdict came
  std::vector<sim::Failure> failures;     // as ExpectationChecker::finish() gave them
  std::vector<JunitError> errors;
  sim::Nanoseconds end = 0;  // the run's virtual end
  double wall_seconds = 0;
  std::string console;  // for <system-out>
};

// Writes the report of `run`.
void write_junit(OutputFile &out, const JunitRun &run);

}  // namespace potlamp::tool
