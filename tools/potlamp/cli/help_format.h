// The layout of --help: each option's description wrapped beside its name, so that the help
// fits a terminal of 80 columns.
#pragma once

#include <CLI/CLI.hpp>

namespace potlamp::tool {

inline constexpr std::size_t kHelpWidth = 80;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kNameColumn); }
  std::string make_option(const CLI::Option *option, bool is_positional) const override;

 private:
  static constexpr std::size_t kNameColumn = 26;
};

// `text` broken at blanks into lines of at most `width` bytes (a longer word stays whole), each
// line after the first indented by `indent` blanks.
std::string wrap(const std::string &text, std::size_t width, std::size_t indent);

}  // namespace potlamp::tool
