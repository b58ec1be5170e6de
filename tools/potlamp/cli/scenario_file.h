// Loading the --scenario file: read within a size limit, parsed, every bad line reported.
#pragma once

#include <optional>
#include <string>

#include "sim/scenario/scenario.h"

namespace potlamp::tool {

// The largest scenario file read, in bytes. A generated day of presses fits several times over;
// a device or a wrong file is refused before it can fill memory.
inline constexpr std::size_t kMaxScenarioBytes = 8 * 1024 * 1024;

// The scenario in `path`, or nothing after saying on standard error what was wrong (each bad
// line as "path:line: message"). With `end_overridden` (--for) lines after its end are allowed.
// With `text`, the file's text is kept there.
std::optional<sim::Scenario> load_scenario(const std::string &path, bool end_overridden,
                                           std::string *text = nullptr);

}  // namespace potlamp::tool
