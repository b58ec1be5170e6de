#include "outputs/junit_report.h"

#include <cstdio>

#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

// Text for an XML attribute or element: bytes outside printable ASCII as \xHH (XML 1.0 cannot
// carry most control characters at all), markup characters as entities.
std::string xml(std::string_view text) {
  std::string out;
  for (const char c : sim::printable(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Line `number` (from 1) of `text`, without its line end and the blanks around it.
std::string_view line_of(std::string_view text, unsigned number) {
  for (unsigned n = 1; n < number && !text.empty(); ++n) {
    const auto end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  text = text.substr(0, text.find('\n'));
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<std::string> junit_case_names(const std::vector<sim::Expectation> &expectations,
                                          std::string_view scenario_text, const std::string &source) {
  std::vector<std::string> names;
  names.reserve(expectations.size());
  for (const sim::Expectation &e : expectations) {
    if (e.origin == nullptr) {
      names.push_back(source + ":" + std::to_string(e.line) + ": " +
                      std::string(line_of(scenario_text, e.line)));
    } else if (const auto *line = std::get_if<sim::LineExpectation>(&e.what)) {
      names.push_back(std::string(e.origin) + " " + sim::quote(line->text));
    } else {
      names.emplace_back(e.origin);
    }
  }
  return names;
}

void write_junit(OutputFile &out, const std::string &suite, const std::vector<std::string> &names,
                 const std::vector<sim::Failure> &failures, double wall_seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", wall_seconds);
  const std::string counts = " tests=\"" + std::to_string(names.size()) + "\" failures=\"" +
                             std::to_string(failures.size()) + "\" errors=\"0\"";
  out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.write("<testsuites name=\"potlamp\"" + counts + " time=\"" + time + "\">\n");
  out.write("  <testsuite name=\"" + xml(suite) + "\"" + counts + " skipped=\"0\" time=\"" + time + "\">\n");
  auto failure = failures.begin();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string testcase =
        "    <testcase classname=\"" + xml(suite) + "\" name=\"" + xml(names[i]) + "\" time=\"0\"";
    if (failure != failures.end() && failure->index == i) {
      const std::string expected = failure->where + ": expected: " + failure->expected;
      const std::string seen = failure->where + ": seen: " + failure->seen;
      testcase += ">\n      <failure message=\"" + xml(expected) + "&#10;" + xml(seen) +
                  "\" type=\"expectation\">" + xml(expected) + "\n" + xml(seen) +
                  "</failure>\n    </testcase>\n";
      ++failure;
    } else {
      testcase += "/>\n";
    }
    out.write(testcase);
  }
  out.write("  </testsuite>\n</testsuites>\n");
}

}  // namespace potlamp::tool
