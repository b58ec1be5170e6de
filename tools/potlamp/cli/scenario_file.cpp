/*
 * Turns a scenario file into a parsed scenario, or prints the reason on standard error and returns
 * nothing. The text passes several gates in turn: it must be readable within the size limit, hold
 * more than white space, parse without errors, and contain a stimulus, an expectation or an end.
 */
#include "cli/scenario_file.h"

#include <iostream>

#include "cli/input_files.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {

std::optional<sim::Scenario> load_scenario(const std::string &path, bool end_overridden, std::string *kept) {
  // For messages only; the file is opened by the unescaped `path`.
  const std::string shown = sim::printable(path);
  std::string text;
  std::string why;
  if (!read_file(path, kMaxScenarioBytes, &text, &why)) {
    std::cerr << "potlamp: --scenario: cannot read '" << shown << "': " << why << "\n";
    return std::nullopt;
  }
  // An empty file (or a directory, which reads as one) is a mistake, not a run without stimuli.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::cerr << "potlamp: --scenario: '" << shown
              << "' is empty or not a file, expected stimuli, expectations or an end line\n";
    return std::nullopt;
  }
  auto result = sim::parse_scenario(text, end_overridden);
  for (const sim::ScenarioError &error : result.errors) {
    std::cerr << shown << ":" << error.line << ": " << error.message << "\n";
  }
  // The error list may be shorter than the count: 25 bad lines with 20 listed print "5 more".
  if (result.bad_lines > result.errors.size()) {
    std::cerr << "potlamp: --scenario: " << result.bad_lines - result.errors.size() << " more bad lines in '"
              << shown << "' not shown\n";
  }
  if (!result.ok()) return std::nullopt;
  if (result.scenario.stimuli.empty() && result.scenario.expectations.empty() && !result.scenario.end) {
    std::cerr << "potlamp: --scenario: '" << shown
              << "' holds only comments, expected stimuli, expectations or an end line\n";
    return std::nullopt;
  }
  // Reached only on success, so after a failure `*kept` is unchanged.
  if (kept != nullptr) *kept = std::move(text);
  return std::move(result.scenario);
}

}  // namespace potlamp::tool
