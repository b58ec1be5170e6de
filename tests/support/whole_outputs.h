// Test support: the checks that an output of a run is whole (each trace line parses, the VCD has
// its header, whole lines and its last time, the JUnit report parses as XML).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "support/shell.h"

namespace potlamp::test {

// Every line of a trace is a JSON object with t_ns and event, and the last one is ended.
inline void expect_whole_trace(const std::string &text, const std::string &what) {
  ASSERT_FALSE(text.empty()) << what;
  EXPECT_EQ(text.back(), '\n') << what;
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    const auto object = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(object.is_object() && object.contains("t_ns") && object.contains("event"))
        << what << " line " << n + 1 << ": " << line;
  }
}

// The header, then changes, each line whole; the time stamps in order, and at least one of them
// unless the run may have ended at its start (`changes` false).
inline void expect_whole_vcd(const std::string &text, const std::string &what, bool changes = true) {
  ASSERT_TRUE(text.starts_with("$comment")) << what << ": " << text.substr(0, 200);
  ASSERT_NE(text.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos) << what;
  ASSERT_EQ(text.back(), '\n') << what;
  std::istringstream in(text.substr(text.find("$end\n", text.find("$dumpvars")) + 5));
  std::uint64_t last = 0;
  std::size_t stamps = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      const std::uint64_t t = std::stoull(line.substr(1));
      EXPECT_GT(t, last) << what << ": time stamps out of order";
      last = t;
      ++stamps;
    } else {
      const bool bit = line.size() >= 2 && std::string_view("01zx").find(line[0]) != std::string_view::npos;
      const bool text_value = line.starts_with("s") && line.find(' ') != std::string::npos;
      ASSERT_TRUE(bit || text_value) << what << ": cut line '" << line << "'";
    }
  }
  if (changes) {
    EXPECT_GT(stamps, 0u) << what;
  }
}

inline bool have_python_xml() {
  return std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0;
}

// A JUnit report as Python's XML parser reads it: "TESTS FAILURES ERRORS" of its suite, or the
// parser's complaint.
inline std::string junit_counts(const std::string &path) {
  const std::string command =
      "python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "s = E.parse(sys.argv[1]).getroot().find(\"testsuite\")\n"
      "print(s.get(\"tests\"), s.get(\"failures\"), s.get(\"errors\") or 0)\n"
      "' " +
      path + " 2>&1";
  return potlamp::support::shell(command);
}

}  // namespace potlamp::test
