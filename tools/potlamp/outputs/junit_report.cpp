#include "outputs/junit_report.h"

#include <cstdio>

#include "sim/scenario/quoted_text.h"
#include "sim/scenario/scenario.h"

namespace potlamp::tool {
namespace {

// Text for XML: markup characters as entities, and bytes outside printable ASCII as \xHH (XML
// 1.0 cannot carry most control characters at all, and a console byte is not UTF-8 text). With
// `lines`, line feeds and tabs stay as they are, for element text; a carriage return is dropped.
std::string xml(std::string_view text, bool lines = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if (lines && (c == '\n' || c == '\t')) {
      out += c;
    } else if (lines && c == '\r') {
      continue;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Seconds with up to nanosecond digits, at least three of them: "0.000", "1.250", "0.000086806".
std::string seconds(sim::Nanoseconds t) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(t / 1'000'000'000),
                static_cast<unsigned long long>(t % 1'000'000'000));
  std::string out = text;
  while (out.size() > out.find('.') + 4 && out.back() == '0') out.pop_back();
  return out;
}

// Where each line of `text` starts, read in one pass: line n (from 1) starts at [n - 1].
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    starts.push_back(at + 1);
  return starts;
}

// A scenario line as its name shows it: its words one blank apart, without its comment.
std::string shown_line(std::string_view line) {
  std::string out;
  for (const std::string_view word : sim::split_words(line)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::vector<std::string> junit_case_names(const std::vector<sim::Expectation> &expectations,
                                          std::string_view scenario_text, const std::string &source) {
  // The scenario's reader skips a byte-order mark; so do the names of line 1.
  if (scenario_text.starts_with("\xEF\xBB\xBF")) scenario_text.remove_prefix(3);
  std::vector<std::size_t> starts;
  std::vector<std::string> names;
  names.reserve(expectations.size());
  for (const sim::Expectation &e : expectations) {
    if (e.origin == nullptr) {
      if (starts.empty()) starts = line_starts(scenario_text);
      std::string_view line;
      if (e.line >= 1 && e.line <= starts.size()) {
        line = scenario_text.substr(starts[e.line - 1]);
        line = line.substr(0, line.find('\n'));
      }
      names.push_back(source + ":" + std::to_string(e.line) + ": " + shown_line(line));
    } else if (const auto *line = std::get_if<sim::LineExpectation>(&e.what)) {
      names.push_back(std::string(e.origin) + " " + sim::quote(line->text));
    } else {
      names.emplace_back(e.origin);
    }
  }
  return names;
}

void write_junit(OutputFile &out, const JunitRun &run) {
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.6f", run.wall_seconds);
  const std::string suite = xml(run.suite);
  const std::string counts = " tests=\"" + std::to_string(run.names.size() + run.errors.size()) +
                             "\" failures=\"" + std::to_string(run.failures.size()) + "\" errors=\"" +
                             std::to_string(run.errors.size()) + "\"";
  out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.write("<testsuites name=\"potlamp\"" + counts + " time=\"" + wall + "\">\n");
  out.write("  <testsuite name=\"" + suite + "\"" + counts + " skipped=\"0\" time=\"" + wall + "\">\n");
  auto failure = run.failures.begin();
  std::string testcase;
  for (std::size_t i = 0; i < run.names.size(); ++i) {
    const sim::Nanoseconds decided = i < run.decided.size() ? run.decided[i] : run.end;
    testcase = "    <testcase classname=\"" + suite + "\" name=\"" + xml(run.names[i]) + "\" time=\"" +
               seconds(decided) + "\"";
    if (failure != run.failures.end() && failure->index == i) {
      // The name says what was expected, so the one-line message is what was seen instead.
      testcase += ">\n      <failure message=\"" + xml("seen: " + failure->seen) +
                  "\" type=\"expectation\">" + xml(failure->where + ": expected: " + failure->expected) +
                  "\n" + xml(failure->where + ": seen: " + failure->seen) + "</failure>\n    </testcase>\n";
      ++failure;
    } else {
      testcase += "/>\n";
    }
    out.write(testcase);
  }
  for (const JunitError &error : run.errors) {
    out.write("    <testcase classname=\"" + suite + "\" name=\"run: " + xml(error.type) + "\" time=\"" +
              seconds(run.end) + "\">\n      <error message=\"" + xml(error.message) + "\" type=\"" +
              xml(error.type) + "\">" + xml(error.detail, true) + "</error>\n    </testcase>\n");
  }
  out.write("    <system-out>");
  out.write(xml(run.console, true));
  out.write("</system-out>\n  </testsuite>\n</testsuites>\n");
}

}  // namespace potlamp::tool
