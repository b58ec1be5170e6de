/*
 * Tests each console line against the anchors still waiting and retires those it matches, so later
 * lines cannot bring them again.
 */
#include "sim/scenario/anchors.h"

#include <algorithm>

namespace potlamp::sim {

AnchorWatch::AnchorWatch(const std::vector<Anchor> &anchors) : anchors_(&anchors), patterns_(anchors.size()) {
  for (std::uint32_t i = 0; i < anchors.size(); ++i) {
    waiting_.push_back(i);
    std::string error;
    // Other kinds keep a null slot, so an anchor's index also finds its pattern.
    if (anchors[i].match == LineMatch::pattern) patterns_[i] = compile_pattern(anchors[i].text, &error);
  }
}

AnchorWatch::~AnchorWatch() = default;

std::vector<std::uint32_t> AnchorWatch::note_line(std::string_view text) {
  std::vector<std::uint32_t> came;
  // One line can bring several: with 0, 1, 2 waiting and 0 and 2 matching, 1 stays.
  std::erase_if(waiting_, [&](std::uint32_t i) {
    if (!line_matches((*anchors_)[i].match, (*anchors_)[i].text, patterns_[i].get(), text)) return false;
    came.push_back(i);
    return true;
  });
  return came;
}

}  // namespace potlamp::sim
