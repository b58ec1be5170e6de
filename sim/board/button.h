// The board's push button on PTC6: pressed, it pulls the pin low; released, it leaves the pin to
// the pull resistor.
#pragma once

#include "bsp/twrk64f120m/board_facts.h"
#include "sim/board/board.h"

namespace potlamp::sim {

struct ButtonPin {
  static constexpr unsigned kPort = board::kButtonPin.port;
  static constexpr unsigned kPin = board::kButtonPin.pin;
};

// Drives the button's pin now (low/high for custom glitch patterns, release to let go), and
// tells the observers why.
void drive_button_pin(PinDrive drive, ButtonCause cause);

// A press that closes the contact at `at` and opens it `hold` later. At each of the two edges
// the contact bounces: `bounce.pulses` pulses of the opposite level follow the edge, each pulse
// and each gap before it lasting a time drawn from [min_ns, max_ns] by a SplitMix64 seeded with
// `bounce.seed` (the same seed gives the same pattern). Bounce that would reach past the
// release is cut off there.
void press_button(Nanoseconds at, Nanoseconds hold, const Bounce &bounce);

// When the contact of that press settles for good: its release, or the end of the release's bounce.
Nanoseconds press_settles_at(Nanoseconds at, Nanoseconds hold, const Bounce &bounce);

}  // namespace potlamp::sim
