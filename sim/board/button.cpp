#include "sim/board/button.h"

#include "sim/engine/machine.h"
#include "sim/engine/splitmix64.h"
#include "sim/k64/gpio_model.h"

namespace potlamp::sim {

namespace {

void schedule_drive(Nanoseconds at, PinDrive drive, ButtonCause cause) {
  Machine::instance().schedule(at, [drive, cause] { drive_button_pin(drive, cause); });
}

// `t` later by `d`, or the largest time (which no run reaches) where that would wrap round: a
// press held to the end of time is released never, not at once.
Nanoseconds saturated(Nanoseconds t, Nanoseconds d) {
  return d > UINT64_MAX - t ? UINT64_MAX : t + d;
}

// The edge to `settled` at `at`, then `pulses` pulses back to `bounced`, none at or after `end`,
// each handed to `drive(t, level, cause)`. Returns when the contact settles.
template <typename Drive>
Nanoseconds bounce_edge(Nanoseconds at, PinDrive settled, PinDrive bounced, ButtonCause edge,
                        const Bounce &bounce, SplitMix64 &random, Nanoseconds end, Drive drive) {
  drive(at, settled, edge);
  Nanoseconds settled_at = at;
  Nanoseconds t = at;
  for (unsigned i = 0; i < bounce.pulses; ++i) {
    t = saturated(t, random.between(bounce.min_ns, bounce.max_ns));
    if (t >= end) break;
    drive(t, bounced, ButtonCause::bounce);
    t = saturated(t, random.between(bounce.min_ns, bounce.max_ns));
    if (t >= end) break;  // the pulse runs into the next edge
    drive(t, settled, ButtonCause::bounce);
    settled_at = t;
  }
  return settled_at;
}

// Runs the press's edges through `drive`; returns when the contact settles after the release.
template <typename Drive>
Nanoseconds press_edges(Nanoseconds at, Nanoseconds hold, const Bounce &bounce, Drive drive) {
  SplitMix64 random(bounce.seed);
  const Nanoseconds release = saturated(at, hold);
  bounce_edge(at, PinDrive::low, PinDrive::release, ButtonCause::press, bounce, random, release, drive);
  if (release == UINT64_MAX) return release;  // never released
  return bounce_edge(release, PinDrive::release, PinDrive::low, ButtonCause::release, bounce, random,
                     UINT64_MAX, drive);
}

}  // namespace

void drive_button_pin(PinDrive drive, ButtonCause cause) {
  const Nanoseconds t = Machine::instance().now();
  for (Observer *o : observers().all) o->button(t, drive, cause);
  gpio_model().drive(ButtonPin::kPort, ButtonPin::kPin, drive);
}

void press_button(Nanoseconds at, Nanoseconds hold, const Bounce &bounce) {
  press_edges(at, hold, bounce, schedule_drive);
}

Nanoseconds press_settles_at(Nanoseconds at, Nanoseconds hold, const Bounce &bounce) {
  return press_edges(at, hold, bounce, [](Nanoseconds, PinDrive, ButtonCause) {});
}

}  // namespace potlamp::sim
