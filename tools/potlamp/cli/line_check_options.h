// The command line's expectations on console lines: --expect-line and --fail-line (the whole
// line), --expect-text and --fail-text (anywhere in a line), --expect-match and --fail-match (a
// regular expression). Their texts take the escapes of scenario texts (\t, \xHH, ...).
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <string>
#include <vector>

#include "cli/options.h"

namespace potlamp::tool {

class LineCheckOptions {
 public:
  void add_to(CLI::App &app);
  // The checks given, escapes read; false with the option and the reason for a bad expression.
  bool read(std::vector<LineCheck> *checks, std::string *option, std::string *error) const;

 private:
  struct Kind {
    const char *option;
    sim::LineMatch match;
    bool absent;
    const char *help;
  };
  static const std::array<Kind, 6> kKinds;
  std::array<std::vector<std::string>, 6> texts_;
};

}  // namespace potlamp::tool
