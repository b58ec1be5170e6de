// The Board members for pins, LEDs, the button and the potentiometer. Being always linked with
// the Board's probes, this file also pulls the SIM, PORT, GPIO and ADC models into every program.
#include "sim/adc_model.h"
#include "sim/board.h"
#include "sim/button.h"
#include "sim/gpio_model.h"
#include "sim/leds.h"

namespace potlamp::sim {

void Board::set_pot_millivolts(std::uint32_t mv) {
  adc1_model().set_pot_millivolts(mv);
}

void Board::set_pot_raw(std::uint16_t raw) {
  adc1_model().set_pot_raw(raw);
}

void Board::drive_button(PinDrive drive) {
  drive_button_pin(drive);
}

void Board::press(Nanoseconds at, Nanoseconds hold, const Bounce &bounce) {
  // Every edge, bounce included, is worked out and scheduled during this call, so `bounce` need
  // not outlive it.
  press_button(at, hold, bounce);
}

const std::vector<LedChange> &Board::led_changes() const {
  return leds().changes();
}

bool Board::led_lit(Led led) const {
  return leds().lit(led);
}

bool Board::pin_level(unsigned port, unsigned pin) const {
  // Numbers outside the model's ports and pins are answered here and never reach it; they read
  // low.
  if (port >= GpioModel::kPorts || pin >= GpioModel::kPins) return false;
  return gpio_model().level(port, pin);
}

}  // namespace potlamp::sim
