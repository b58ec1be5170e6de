// The K64's five GPIO blocks (0x400FF000..0x400FF13F): output latch PDOR with its set, clear and
// toggle registers, direction PDDR and input PDIR, and the electrical level of every pin.
//
// A pin's level is its output latch while it is a GPIO output (MUX 1 and its PDDR bit set);
// otherwise the external driver, if one drives it; otherwise its pull resistor, if enabled;
// otherwise it floats, and a floating pin reads low (observers are told it floats). PDIR shows the level of
// pins with a digital function (MUX 1..7) and reads 0 for disabled pins (MUX 0), as the pin's input buffer is
// off. The GPIO blocks are not clock-gated: the SIM gates the PORT blocks only.
//
// Every level change is reported to the observers (pin) and to the PORT model's interrupt
// detection; the LEDs on port E follow the pins.
#pragma once

#include <array>
#include <cstdint>

#include "k64/registers.h"
#include "sim/engine/machine.h"
#include "sim/k64/pins.h"

namespace potlamp::sim {

class GpioModel final : public Peripheral {
 public:
  static constexpr unsigned kPorts = 5;
  static constexpr unsigned kPins = 32;
  static constexpr std::uint32_t kBase = k64::GPIO_BASE[0];
  static constexpr std::uint32_t kPortSize = k64::GPIO_BASE[1] - k64::GPIO_BASE[0];

  GpioModel() { clear(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // An external circuit drives the pin (release: nothing drives it).
  void drive(unsigned port, unsigned pin, PinDrive drive);

  bool level(unsigned port, unsigned pin) const { return (levels_[port] >> pin) & 1u; }
  PinState state(unsigned port, unsigned pin) const {
    return ((floating_[port] >> pin) & 1u) ? PinState::floating
           : level(port, pin)              ? PinState::high
                                           : PinState::low;
  }
  bool gpio_output(unsigned port, unsigned pin) const;
  std::uint32_t pdor(unsigned port) const { return pdor_[port]; }
  std::uint32_t pddr(unsigned port) const { return pddr_[port]; }

  // Works out the port's pin levels again after a change of its registers, its PORT settings or
  // its drivers, and reports what changed.
  void resolve(unsigned port);
  // Takes the levels that the present state gives without reporting them (power-on).
  void resettle();

 private:
  void clear();
  std::uint32_t resolve_levels(unsigned port) const;
  std::uint32_t floating_pins(unsigned port) const;

  std::array<std::uint32_t, kPorts> pdor_{};
  std::array<std::uint32_t, kPorts> pddr_{};
  std::array<std::uint32_t, kPorts> levels_{};
  std::array<std::uint32_t, kPorts> floating_{};
  std::array<std::uint32_t, kPorts> inputs_{};  // the digital inputs last seen by PORT detection
  // What the outside world does to each pin: drives it low, drives it high, or neither.
  std::array<std::uint32_t, kPorts> driven_low_{};
  std::array<std::uint32_t, kPorts> driven_high_{};
};

GpioModel &gpio_model();

}  // namespace potlamp::sim
