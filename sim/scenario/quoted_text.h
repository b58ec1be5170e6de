// Console text inside scenario files and reports: double quotes, with \" \\ \t and \xHH escapes,
// so lines with tabs, blanks at either end or '#' can be written and shown exactly. Any other
// backslash stays as written, for regular expressions (\( \d \s).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace potlamp::sim {

// `text` with the escapes read (\" \\ \t \xHH), as a quoted text's inside: for texts that come
// without quotes, such as the command line's.
std::string unescape(std::string_view text);
// `word` must be a whole quoted text, quotes included. On failure says why in `*error`.
std::optional<std::string> unquote(std::string_view word, std::string *error);
// The inverse: quotes `text`, escaping what unquote() reads back; bytes outside printable ASCII
// are written as \xHH.
std::string quote(std::string_view text);
// A word of a scenario line as a message shows it: in single quotes, every byte outside printable
// ASCII as \xHH (a hostile file must not drive the terminal), cut after 60 characters.
std::string shown_word(std::string_view text);
// `text` with every byte outside printable ASCII as \xHH, for messages that quote other text.
std::string printable(std::string_view text);

}  // namespace potlamp::sim
