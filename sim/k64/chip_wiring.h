// What happens at the chip's pins and lines, told to whatever the chip is wired into (the board).
// The models raise each event here and know nothing of what listens: the board connects its
// wiring once, and without one (a model on its own) the events go nowhere.
#pragma once

#include <cstdint>

#include "sim/engine/virtual_time.h"
#include "sim/k64/pins.h"

namespace potlamp::sim {

class ChipWiring {
 public:
  virtual ~ChipWiring() = default;
  // A pin's state changed (its level, or whether anything drives it), then, for each pin whose
  // level changed, its new level; then the port's pins have settled.
  virtual void pin_state(Nanoseconds, unsigned /*port*/, unsigned /*pin*/, PinState) {}
  virtual void pin_level(Nanoseconds, unsigned /*port*/, unsigned /*pin*/, bool /*level*/) {}
  virtual void port_settled(unsigned /*port*/) {}
  // The pins are back at their power-on levels (GPIO reset).
  virtual void pins_reset() {}
  // A character finished leaving a UART's transmitter (UART0..5).
  virtual void uart_sent(Nanoseconds, unsigned /*uart*/, std::uint8_t /*byte*/) {}
};

// The wiring the models tell; a wiring that ignores everything until connect_chip() is called.
ChipWiring &chip_wiring();
void connect_chip(ChipWiring *wiring);

}  // namespace potlamp::sim
