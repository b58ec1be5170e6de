// Test support: a JUnit report read back as CI systems read it. It must validate against the
// schema of the format Jenkins and GitLab read (tests/outputs/junit.xsd, with xmllint), and is
// then read with junitparser (Debian's python3-junitparser), whose view the test compares.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/shell.h"

namespace potlamp::test {

// Debian's own Python, which has Debian's python3-junitparser (another python3 may come first
// on PATH).
inline constexpr const char *kSystemPython = "/usr/bin/python3";

// Why a report cannot be read back here, or "" when it can.
inline std::string junit_tools_missing() {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0)
    return "xmllint is not installed (libxml2-utils)";
  const std::string probe = std::string(kSystemPython) + " -c 'import junitparser' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return "python3-junitparser is not installed";
  return "";
}

// The report at `path` as junitparser reads it:
//   {"tests", "failures", "errors", "time", "suites": [{"name", "tests", "failures", "errors",
//    "time", "system_out", "cases": [{"name", "classname", "time",
//    "results": [{"kind", "message", "type", "text"}]}]}]}
// or, when it does not validate, {"invalid": "<xmllint's words>"}.
inline nlohmann::json read_junit_report(const std::string &path) {
  const std::string schema = std::string(POTLAMP_EXAMPLES) + "/../tests/outputs/junit.xsd";
  const std::string lint = support::shell("xmllint --noout --schema '" + schema + "' '" + path + "' 2>&1");
  if (lint.find(" validates") == std::string::npos) return {{"invalid", lint}};
  const std::string script = R"(
import json, sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
def number(value):
    return None if value is None else float(value)
suites = []
for suite in xml:
    out = suite._elem.find('system-out')
    cases = []
    for case in suite:
        cases.append({'name': case.name, 'classname': case.classname, 'time': number(case._elem.get('time')),
                      'results': [{'kind': r._tag, 'message': r.message, 'type': r.type, 'text': r.text or ''}
                                  for r in case.result]})
    suites.append({'name': suite.name, 'tests': suite.tests, 'failures': suite.failures, 'errors': suite.errors,
                   'time': suite.time, 'system_out': '' if out is None else (out.text or ''), 'cases': cases})
print(json.dumps({'tests': xml.tests, 'failures': xml.failures, 'errors': xml.errors, 'time': xml.time,
                  'suites': suites}))
)";
  const std::string out =
      support::shell(std::string(kSystemPython) + " - '" + path + "' 2>&1 <<'EOF'" + script + "EOF\n");
  const auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded()) return {{"invalid", "junitparser: " + out}};
  return parsed;
}

}  // namespace potlamp::test
