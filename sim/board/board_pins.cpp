// The Board members for pins, LEDs, the button and the potentiometer. Being always linked with
// the Board's probes, this file also pulls the SIM, PORT, GPIO and ADC models into every program.
#include "sim/board/board.h"
#include "sim/board/button.h"
#include "sim/board/leds.h"
#include "sim/engine/machine.h"
#include "sim/k64/adc_model.h"
#include "sim/k64/gpio_model.h"

namespace potlamp::sim {

namespace {

void tell_pot(std::uint32_t mv) {
  const Nanoseconds t = Machine::instance().now();
  const std::uint16_t code = adc1_model().pot_code();
  for (Observer *o : observers().all) o->pot(t, mv, code);
}

}  // namespace

const char *button_cause_name(ButtonCause cause) {
  switch (cause) {
    case ButtonCause::press:
      return "press";
    case ButtonCause::release:
      return "release";
    case ButtonCause::bounce:
      return "bounce";
    case ButtonCause::drive:
      return "drive";
  }
  return "?";
}

void Board::set_pot_millivolts(std::uint32_t mv) {
  adc1_model().set_pot_millivolts(mv);
  tell_pot(mv);
}

void Board::set_pot_raw(std::uint16_t raw) {
  adc1_model().set_pot_raw(raw);
  tell_pot(AdcModel::millivolts_of_code(raw));
}

void Board::drive_button(PinDrive drive) {
  drive_button_pin(drive, ButtonCause::drive);
}

void Board::press(Nanoseconds at, Nanoseconds hold, const Bounce &bounce) {
  press_button(at, hold, bounce);
}

const std::vector<LedChange> &Board::led_changes() const {
  return leds().changes();
}

bool Board::led_lit(Led led) const {
  return leds().lit(led);
}

bool Board::pin_level(unsigned port, unsigned pin) const {
  if (port >= GpioModel::kPorts || pin >= GpioModel::kPins) return false;
  return gpio_model().level(port, pin);
}

PinState Board::pin_state(unsigned port, unsigned pin) const {
  if (port >= GpioModel::kPorts || pin >= GpioModel::kPins) return PinState::floating;
  return gpio_model().state(port, pin);
}

}  // namespace potlamp::sim
