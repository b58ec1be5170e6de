#include "cli/help_format.h"

#include <sstream>

namespace potlamp::tool {

std::string wrap(const std::string &text, std::size_t width, std::size_t indent) {
  std::istringstream words(text);
  std::string out;
  std::size_t column = 0;
  for (std::string word; words >> word;) {
    if (column > 0 && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

std::string HelpFormatter::make_option(const CLI::Option *option, bool is_positional) const {
  const std::string name = "  " + make_option_name(option, is_positional) + make_option_opts(option);
  std::string out = name;
  // Two blanks at least between a name and its text, as help2man reads an entry for the man page.
  if (name.size() + 2 > kNameColumn) {
    out += "\n" + std::string(kNameColumn, ' ');
  } else {
    out += std::string(kNameColumn - name.size(), ' ');
  }
  return out + wrap(make_option_desc(option), kHelpWidth - kNameColumn, kNameColumn) + "\n";
}

}  // namespace potlamp::tool
