#include "sim/button.h"

#include "sim/gpio_model.h"
#include "sim/machine.h"
#include "sim/splitmix64.h"

namespace potlamp::sim {

namespace {

void schedule_drive(Nanoseconds at, PinDrive drive) {
  Machine::instance().schedule(at, [drive] { drive_button_pin(drive); });
}

// The edge to `settled` at `at`, then `pulses` pulses back to `bounced`, none at or after `end`.
void schedule_edge(Nanoseconds at, PinDrive settled, PinDrive bounced, const Bounce &bounce,
                   SplitMix64 &random, Nanoseconds end) {
  schedule_drive(at, settled);
  Nanoseconds t = at;
  for (unsigned i = 0; i < bounce.pulses; ++i) {
    t += random.between(bounce.min_ns, bounce.max_ns);
    if (t >= end) return;
    schedule_drive(t, bounced);
    t += random.between(bounce.min_ns, bounce.max_ns);
    if (t >= end) return;  // the pulse runs into the next edge
    schedule_drive(t, settled);
  }
}

}  // namespace

void drive_button_pin(PinDrive drive) {
  gpio_model().drive(ButtonPin::kPort, ButtonPin::kPin, drive);
}

void press_button(Nanoseconds at, Nanoseconds hold, const Bounce &bounce) {
  SplitMix64 random(bounce.seed);
  const Nanoseconds release = at + hold;
  schedule_edge(at, PinDrive::low, PinDrive::release, bounce, random, release);
  schedule_edge(release, PinDrive::release, PinDrive::low, bounce, random, UINT64_MAX);
}

}  // namespace potlamp::sim
