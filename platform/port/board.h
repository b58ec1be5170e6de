// What the core peripherals need from the board support.
#pragma once

#include <cstdint>

namespace potlamp::board {
// The core clock the board runs at, for the tick timer.
std::uint32_t core_clock_hz();
}  // namespace potlamp::board
