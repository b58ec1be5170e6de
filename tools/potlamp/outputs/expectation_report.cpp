/*
 * Joins the scenario's expectations with the command line's before a run, and after it turns the
 * checker's verdicts into messages and an exit status.
 */
#include "outputs/expectation_report.h"

#include <iostream>

namespace potlamp::tool {

std::vector<sim::Expectation> gather_expectations(const Options &options,
                                                  std::vector<sim::Expectation> from_scenario) {
  std::vector<sim::Expectation> all = std::move(from_scenario);
  for (const LineCheck &check : options.line_checks) {
    // The option fills the origin, by which junit_case_names() tells these from scenario lines;
    // the line number 0 is then not looked at.
    all.push_back({0, check.option, sim::LineExpectation{check.text, check.match, check.absent, {}}});
  }
  return all;
}

int report_expectations(sim::ExpectationChecker &checker, sim::Nanoseconds end, bool quiet,
                        const std::function<void(const sim::Failure &)> &also) {
  std::size_t failed = 0;
  checker.finish(end, [&failed, quiet, &also](const sim::Failure &f) {
    ++failed;
    // Called even when quiet, which silences standard error only.
    if (also) also(f);
    if (!quiet)
      std::cerr << f.where << ": expected: " << f.expected << "\n" << f.where << ": seen: " << f.seen << "\n";
  });
  const std::size_t total = checker.size();
  // With nothing to judge the run counts as passed, without a line saying that 0 held.
  if (total == 0) return 0;
  if (failed > 0) {
    if (!quiet) {
      std::cerr << "potlamp: " << failed << " of " << total << " expectation" << (total == 1 ? "" : "s")
                << " failed\n";
    }
    return 1;
  }
  if (!quiet) std::cerr << "potlamp: " << total << " expectation" << (total == 1 ? "" : "s") << " held\n";
  return 0;
}

}  // namespace potlamp::tool
