// Virtual times as people read them in reports: seconds with the trailing zeros dropped, in the
// same notation that durations are written in scenario files ("2.1s", "0.000086806s").
#pragma once

#include <string>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

std::string format_time(Nanoseconds t);

}  // namespace potlamp::sim
