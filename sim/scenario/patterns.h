// Regular expressions of line expectations and anchors (RE2 syntax: matching takes time linear
// in the line, whatever the pattern), bounded in memory. Each pattern may take at most
// kPatternBytes (RE2's budget for its program and its match cache; a larger one is refused);
// the distinct patterns of a run together at most kPatternsBytes, charged as they are checked
// when the scenario and the options are read, so that a set too large is refused before the run
// with the line that passed the bound. A text is checked once, however many lines repeat it,
// and compiled once while any window or anchor uses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace potlamp::sim {

inline constexpr std::size_t kPatternBytes = 1 << 20;
inline constexpr std::size_t kPatternsBytes = 128 << 20;

// Whether `text` is a pattern that fits, alone and with those checked before it; false with the
// reason in `*error` ("pattern needs more than 1 MB").
bool check_pattern(const std::string &text, std::string *error);

// `text` compiled (null with the reason in `*error` when it is no pattern), shared with every
// other user of the same text while one holds it.
std::shared_ptr<const re2::RE2> compile_pattern(const std::string &text, std::string *error);
bool pattern_matches(const re2::RE2 &pattern, std::string_view text);

}  // namespace potlamp::sim
