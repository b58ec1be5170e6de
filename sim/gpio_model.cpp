/*
 * Works out the level of each GPIO pin from the registers, the port model's mux and pulls, and the
 * drives applied from outside. A register write or drive() changes the stored state first and then
 * calls resolve(), which settles the levels, derives the readable inputs from them, and then
 * informs the port model and the LEDs. resettle() rebuilds levels and inputs without reporting pin
 * changes to observers or to the port model.
 */
#include "sim/gpio_model.h"

#include "drivers/k64_registers.h"
#include "sim/leds.h"
#include "sim/port_model.h"
#include "sim/register_lanes.h"

namespace potlamp::sim {

namespace k64 = potlamp::k64;

namespace {

GpioModel model;
const BusMapping mapping{GpioModel::kBase, GpioModel::kPorts *GpioModel::kPortSize, model};

constexpr unsigned kGpioMux = 1;

}  // namespace

GpioModel &gpio_model() {
  return model;
}

void GpioModel::clear() {
  pdor_.fill(0);
  pddr_.fill(0);
  levels_.fill(0);
  inputs_.fill(0);
  for (auto &port : drives_) port.fill(PinDrive::release);
}

void GpioModel::reset() {
  clear();
  resettle();
}

void GpioModel::resettle() {
  for (unsigned port = 0; port < kPorts; ++port) {
    std::uint32_t levels = 0;
    for (unsigned pin = 0; pin < kPins; ++pin) levels |= std::uint32_t{resolve_pin(port, pin)} << pin;
    levels_[port] = levels;
    inputs_[port] = digital_inputs(port);
  }
  leds().resettle();
}

bool GpioModel::gpio_output(unsigned port, unsigned pin) const {
  return port_model().mux(port, pin) == kGpioMux && ((pddr_[port] >> pin) & 1u);
}

// The first source that applies wins: the pin's own output, an outside drive, an enabled pull,
// then low. With mux 1, PDDR bit 5 set and PDOR bit 5 clear, pin 5 is low even while driven high.
bool GpioModel::resolve_pin(unsigned port, unsigned pin) const {
  if (gpio_output(port, pin)) return (pdor_[port] >> pin) & 1u;
  switch (drives_[port][pin]) {
    case PinDrive::low:
      return false;
    case PinDrive::high:
      return true;
    case PinDrive::release:
      break;
  }
  const PortModel &ports = port_model();
  if (ports.pull_enabled(port, pin)) return ports.pull_up(port, pin);
  return false;  // floating
}

// A pin with mux 0 reads as 0 whatever its level: levels 0b110 with only pin 1 muxed give 0b010.
std::uint32_t GpioModel::digital_inputs(unsigned port) const {
  std::uint32_t enabled = 0;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    if (port_model().mux(port, pin) != 0) enabled |= 1u << pin;
  }
  return levels_[port] & enabled;
}

void GpioModel::resolve(unsigned port) {
  const Machine &machine = Machine::instance();
  const std::uint32_t old_levels = levels_[port];
  for (unsigned pin = 0; pin < kPins; ++pin) {
    const bool now = resolve_pin(port, pin);
    if (now == (((old_levels >> pin) & 1u) != 0)) continue;
    // Stored before the observers are told; higher pins that change in the same pass still hold
    // their old level then.
    levels_[port] ^= 1u << pin;
    for (Observer *observer : machine.observers()) observer->pin(machine.now(), port, pin, now);
  }
  // Every pin is shown to the detection logic, changed or not: level-sensitive modes look at
  // the present input after each change.
  const std::uint32_t old_inputs = inputs_[port];
  inputs_[port] = digital_inputs(port);
  PortModel &ports = port_model();
  for (unsigned pin = 0; pin < kPins; ++pin) {
    ports.sense(port, pin, (old_inputs >> pin) & 1u, (inputs_[port] >> pin) & 1u);
  }
  if (port == Leds::kPort) leds().update();
}

void GpioModel::drive(unsigned port, unsigned pin, PinDrive drive) {
  drives_[port][pin] = drive;
  resolve(port);
}

std::uint32_t GpioModel::read(std::uint32_t address, unsigned bytes) {
  const unsigned port = (address - kBase) / kPortSize;
  std::uint32_t word = 0;
  // `%` binds before `&`, so this is the offset within the port rounded down to its word: 0x11
  // becomes 0x10.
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
  // Limited to the written lanes. With latch 0x6 and bits 0x5, PSOR gives 0x7, PCOR 0x2 and PTOR
  // 0x3.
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
