// The K64's five PORT blocks (pin control, 0x40049000..0x4004DFFF): each pin's control register
// (MUX, pull enable and select, the other pad settings, IRQC) and the pin interrupt logic. A pin
// whose IRQC selects an edge or a level sets its ISF when its digital input shows it; ISF and
// ISFR are write-one-to-clear. A port's interrupt line (IRQ 59 + port, vector 75 + port) is
// asserted while any ISF of the port is set on a pin whose IRQC requests interrupts: the request
// is level-sensitive on ISF, so a handler that does not clear the flag is entered again.
//
// Clocked by SIM_SCGC5 (PORTA..PORTE, bits 9..13). Not modelled: the LK lock bit, the digital
// filter registers, and DMA requests (IRQC 1..3 set ISF without requesting anything).
#pragma once

#include <array>
#include <cstdint>

#include "k64/interrupts.h"
#include "k64/registers.h"
#include "sim/engine/machine.h"

namespace potlamp::sim {

class PortModel final : public Peripheral {
 public:
  static constexpr unsigned kPorts = 5;
  static constexpr unsigned kPins = 32;
  static constexpr std::uint32_t kBase = k64::PORT_BASE[0];
  static constexpr std::uint32_t kPortSize = k64::PORT_BASE[1] - k64::PORT_BASE[0];
  static constexpr unsigned kFirstIrq = k64::irq_of(k64::INT_PORTA);  // B..E follow

  PortModel() { clear(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // One bit a pin, kept up to date on every PCR write, so that a pin level change costs a few
  // word operations instead of a pass over 32 control registers.
  struct PinMasks {
    std::uint32_t gpio = 0;       // MUX 1: the GPIO block drives or reads the pin
    std::uint32_t digital = 0;    // MUX not 0: the digital input is enabled
    std::uint32_t pulled_up = 0;  // pull enabled, selecting the pull-up
    std::uint32_t pulled = 0;     // pull enabled, up or down
    std::uint32_t sensing = 0;    // IRQC not 0: the interrupt logic watches the pin
  };
  const PinMasks &masks(unsigned port) const { return masks_[port]; }
  // The control register as the bus reads it (with ISF).
  std::uint32_t pcr(unsigned port, unsigned pin) const;
  std::uint32_t isfr(unsigned port) const { return isf_[port]; }

  // The pin's digital input went from `before` to `now` (equal when nothing changed, so that
  // level-sensitive detection sees the present level after every change).
  void sense(unsigned port, unsigned pin, bool before, bool now);

 private:
  void clear();
  void write_pcr(unsigned port, unsigned pin, std::uint32_t fields);
  void update_line(unsigned port);

  std::array<std::array<std::uint32_t, kPins>, kPorts> pcr_{};  // without ISF
  std::array<std::uint32_t, kPorts> isf_{};
  std::array<bool, kPorts> line_{};
  std::array<PinMasks, kPorts> masks_{};
};

PortModel &port_model();

}  // namespace potlamp::sim
