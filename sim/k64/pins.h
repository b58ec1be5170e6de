// A pin of the chip, electrically: what drives it from outside, and what it does.
#pragma once

#include <cstdint>

namespace potlamp::sim {

enum class PinDrive : std::uint8_t { low, high, release };  // release: the pull resistor wins
// What a pin does electrically: driven (or pulled) low or high, or left floating (it reads low).
enum class PinState : std::uint8_t { low, high, floating };
const char *pin_drive_name(PinDrive drive);

}  // namespace potlamp::sim
