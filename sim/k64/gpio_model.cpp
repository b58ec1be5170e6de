/*
 * Works out the level of every pin from the GPIO registers, the outside drives and the PORT
 * settings, with one bit a pin in a word for each port. Register writes and drive() change those
 * inputs and then call resolve(), which stores the new levels, reports the differences to the chip
 * wiring and hands the watched pins to the PORT model. Reset goes through resettle() instead,
 * which stores the levels with no edge detection.
 */
#include "sim/k64/gpio_model.h"

#include <bit>

#include "k64/registers.h"
#include "sim/engine/register_lanes.h"
#include "sim/k64/chip_wiring.h"
#include "sim/k64/port_model.h"

namespace potlamp::sim {

namespace k64 = potlamp::k64;

namespace {

GpioModel model;

}  // namespace

GpioModel &gpio_model() {
  return model;
}

// The constructor runs this too, so it touches only the object's own arrays: the PORT model is a
// global of another source file and may not be constructed yet.
void GpioModel::clear() {
  pdor_.fill(0);
  pddr_.fill(0);
  levels_.fill(0);
  floating_.fill(0);
  inputs_.fill(0);
  driven_low_.fill(0);
  driven_high_.fill(0);
}

void GpioModel::reset() {
  clear();
  resettle();
}

void GpioModel::resettle() {
  for (unsigned port = 0; port < kPorts; ++port) {
    levels_[port] = resolve_levels(port);
    floating_[port] = floating_pins(port);
    inputs_[port] = levels_[port] & port_model().masks(port).digital;
  }
  // Runs once all ports hold their new levels. The PORT model's reset ends here as well, so the
  // levels come out right whichever of the two blocks is reset first.
  chip_wiring().pins_reset();
}

bool GpioModel::gpio_output(unsigned port, unsigned pin) const {
  return ((port_model().masks(port).gpio & pddr_[port]) >> pin) & 1u;
}

// A GPIO output drives its pin; otherwise an outside drive wins, then the pull resistor; a
// floating pin reads low.
std::uint32_t GpioModel::resolve_levels(unsigned port) const {
  const PortModel::PinMasks &pins = port_model().masks(port);
  const std::uint32_t outputs = pins.gpio & pddr_[port];
  const std::uint32_t released = ~(driven_low_[port] | driven_high_[port]);
  // An outside low beats the pull-up because its pin is not in released. Pulled-down and floating
  // pins both give 0 here; floating_pins() tells them apart.
  const std::uint32_t outside = driven_high_[port] | (released & pins.pulled_up);
  return (outputs & pdor_[port]) | (~outputs & outside);
}

// Neither an output, nor driven from outside, nor pulled.
std::uint32_t GpioModel::floating_pins(unsigned port) const {
  const PortModel::PinMasks &pins = port_model().masks(port);
  return ~(pins.gpio & pddr_[port]) & ~(driven_low_[port] | driven_high_[port]) & ~pins.pulled;
}

void GpioModel::resolve(unsigned port) {
  const Nanoseconds now_ns = Machine::instance().now();
  ChipWiring &wiring = chip_wiring();
  const std::uint32_t now_levels = resolve_levels(port);
  const std::uint32_t now_floating = floating_pins(port);
  const std::uint32_t level_changes = now_levels ^ levels_[port];
  // A pin that goes from driven low to floating keeps level 0, so it shows up in this mask only:
  // pin_state() is called for it, pin_level() is not.
  const std::uint32_t state_changes = level_changes | (now_floating ^ floating_[port]);
  // Stored before the loops because state() reads these arrays.
  levels_[port] = now_levels;
  floating_[port] = now_floating;
  for (std::uint32_t changed = state_changes; changed != 0; changed &= changed - 1) {
    const auto pin = static_cast<unsigned>(std::countr_zero(changed));
    const PinState now = state(port, pin);
    wiring.pin_state(now_ns, port, pin, now);
  }
  for (std::uint32_t changed = level_changes; changed != 0; changed &= changed - 1) {
    const auto pin = static_cast<unsigned>(std::countr_zero(changed));
    const bool now = (now_levels >> pin) & 1u;
    wiring.pin_level(now_ns, port, pin, now);
  }
  // Every watched pin is shown to the detection logic, changed or not: level-sensitive modes
  // look at the present input after each change.
  const std::uint32_t old_inputs = inputs_[port];
  PortModel &ports = port_model();
  // Edges are judged after the digital mask, so enabling the input of a pin that is already high
  // counts as a rising edge.
  inputs_[port] = now_levels & ports.masks(port).digital;
  for (std::uint32_t watched = ports.masks(port).sensing; watched != 0; watched &= watched - 1) {
    const auto pin = static_cast<unsigned>(std::countr_zero(watched));
    ports.sense(port, pin, (old_inputs >> pin) & 1u, (inputs_[port] >> pin) & 1u);
  }
  wiring.port_settled(port);
}

void GpioModel::drive(unsigned port, unsigned pin, PinDrive drive) {
  const std::uint32_t bit = 1u << pin;
  // At most one of the two masks holds a pin's bit; release clears it in both.
  driven_low_[port] = drive == PinDrive::low ? (driven_low_[port] | bit) : (driven_low_[port] & ~bit);
  driven_high_[port] = drive == PinDrive::high ? (driven_high_[port] | bit) : (driven_high_[port] & ~bit);
  resolve(port);
}

std::uint32_t GpioModel::read(std::uint32_t address, unsigned bytes) {
  const unsigned port = (address - kBase) / kPortSize;
  std::uint32_t word = 0;
  // Rounding down to a word lets a byte access find its register: with blocks 0x40 apart, offset
  // 0x55 is port 1, register 0x14.
  switch ((address - kBase) % kPortSize & ~3u) {
    case k64::GPIO_PDOR:
      word = pdor_[port];
      break;
    case k64::GPIO_PDIR:
      word = inputs_[port];
      break;
    case k64::GPIO_PDDR:
      word = pddr_[port];
      break;
    default:  // PSOR, PCOR and PTOR read as zero
      break;
  }
  return read_lanes(address, word, bytes);
}

void GpioModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const unsigned port = (address - kBase) / kPortSize;
  const Lanes lanes = write_lanes(address, value, bytes);
  // Bits outside the written lanes are zero here, so set, clear and toggle writes leave those pins
  // alone.
  const std::uint32_t bits = lanes.value & lanes.mask;
  switch ((address - kBase) % kPortSize & ~3u) {
    case k64::GPIO_PDOR:
      pdor_[port] = merge(pdor_[port], lanes);
      break;
    case k64::GPIO_PSOR:
      pdor_[port] |= bits;
      break;
    case k64::GPIO_PCOR:
      pdor_[port] &= ~bits;
      break;
    case k64::GPIO_PTOR:
      pdor_[port] ^= bits;
      break;
    case k64::GPIO_PDDR:
      pddr_[port] = merge(pddr_[port], lanes);
      break;
    default:  // PDIR is read-only
      return;
  }
  resolve(port);
}

}  // namespace potlamp::sim
