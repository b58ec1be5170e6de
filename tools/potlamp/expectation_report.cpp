/*
 * Merges a scenario's expectations with those from the command line into one list, and turns the
 * failures of that list into text on standard error and an exit status.
 */
#include "expectation_report.h"

#include <iostream>

namespace potlamp::tool {

std::vector<sim::Expectation> gather_expectations(const Options &options, const sim::Scenario &scenario,
                                                  const std::string &scenario_path) {
  std::vector<sim::Expectation> all = scenario.expectations;
  for (sim::Expectation &e : all) e.where = scenario_path + ":" + std::to_string(e.line);
  for (const std::string &text : options.expect_lines) {
    all.push_back({0, "--expect-line", sim::LineExpectation{text, false, false, {}, {}}});
  }
  for (const std::string &text : options.fail_lines) {
    all.push_back({0, "--fail-line", sim::LineExpectation{text, false, true, {}, {}}});
  }
  return all;
}

int report_expectations(const std::vector<sim::Failure> &failures, std::size_t total, bool quiet) {
  for (const sim::Failure &f : failures) {
    // Quiet drops only the text: one failure out of three still returns 1 below.
    if (quiet) break;
    std::cerr << f.where << ": expected: " << f.expected << "\n" << f.where << ": seen: " << f.seen << "\n";
  }
  if (total == 0) return 0;
  if (!failures.empty()) {
    if (quiet) return 1;
    std::cerr << "potlamp: " << failures.size() << " of " << total << " expectation" << (total == 1 ? "" : "s")
              << " failed\n";
    return 1;
  }
  if (!quiet) std::cerr << "potlamp: " << total << " expectation" << (total == 1 ? "" : "s") << " held\n";
  return 0;
}

}  // namespace potlamp::tool
