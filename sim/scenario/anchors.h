// Anchors of scenario steps: "after line "TEXT" [+<delay>] <step>" happens once, `delay` after
// the end of the first console line that matches TEXT, and an expectation's window starts there.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario/expectations.h"

namespace re2 {
class RE2;
}

namespace potlamp::sim {

// Watches the console lines for the anchors that have not come yet.
class AnchorWatch {
 public:
  // `anchors` must outlive the watch; their regular expressions are compiled here.
  explicit AnchorWatch(const std::vector<Anchor> &anchors);
  ~AnchorWatch();

  // The anchors of which `text` is the first matching line, in their order; each comes once.
  std::vector<std::uint32_t> note_line(std::string_view text);

 private:
  const std::vector<Anchor> *anchors_;
  std::vector<std::uint32_t> waiting_;
  std::vector<std::shared_ptr<const re2::RE2>> patterns_;  // by anchor, for LineMatch::pattern
};

// `t` later by `d`, or the largest time (which no run reaches) when that would wrap round.
inline Nanoseconds later_by(Nanoseconds t, Nanoseconds d) {
  return t > std::numeric_limits<Nanoseconds>::max() - d ? std::numeric_limits<Nanoseconds>::max() : t + d;
}

}  // namespace potlamp::sim
