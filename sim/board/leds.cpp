/*
 * Derives the LEDs from the GPIO model's pins: update() compares each pin with the stored state
 * and passes on only differences, while resettle() adopts the pins as they are and tells no
 * observer.
 */
#include "sim/board/leds.h"

#include "sim/engine/machine.h"
#include "sim/k64/gpio_model.h"

namespace potlamp::sim {

namespace {
Leds model;
}  // namespace

Leds &leds() {
  return model;
}

const char *led_name(Led led) {
  switch (led) {
    case Led::green:
      return "green";
    case Led::orange:
      return "orange";
    case Led::red:
      return "red";
    case Led::blue:
      return "blue";
  }
  return "?";
}

bool Leds::pin_lit(unsigned index) {
  const GpioModel &gpio = gpio_model();
  const board::Pin pin = board::kLedPins[index];
  // The output check keeps an input pin that reads low from counting as lit.
  return gpio.gpio_output(pin.port, pin.pin) && !gpio.level(pin.port, pin.pin);
}

void Leds::update() {
  const Machine &machine = Machine::instance();
  for (unsigned i = 0; i < kCount; ++i) {
    const bool lit = pin_lit(i);
    if (lit == lit_[i]) continue;
    // Stored before the observers run, so lit() called from one already gives the new state.
    lit_[i] = lit;
    const auto led = static_cast<Led>(i);
    if (keep_changes_) changes_.push_back(LedChange{machine.now(), led, lit});
    for (Observer *observer : observers().all) observer->led(machine.now(), led, lit);
  }
}

void Leds::keep_changes(bool keep) {
  keep_changes_ = keep;
  // The swap gives up the vector's memory, which clear() would keep.
  if (!keep) std::vector<LedChange>().swap(changes_);
}

void Leds::resettle() {
  changes_.clear();
  keep_changes_ = true;
  for (unsigned i = 0; i < kCount; ++i) lit_[i] = pin_lit(i);
}

}  // namespace potlamp::sim
