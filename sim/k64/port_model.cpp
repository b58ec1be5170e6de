/*
 * Holds the pin control registers and turns changes of the digital inputs into interrupt flags and
 * one interrupt line a port. A register write updates the stored fields and the pin masks, then
 * has the GPIO model resolve the port, which calls back into sense() for each watched pin. sense()
 * sets flags, and update_line() passes the combined request to the NVIC. Accesses to a port whose
 * clock is off are noted and otherwise ignored.
 */
#include "sim/k64/port_model.h"

#include "k64/registers.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/register_lanes.h"
#include "sim/k64/gpio_model.h"
#include "sim/k64/sim_model.h"

namespace potlamp::sim {

namespace k64 = potlamp::k64;

namespace {

PortModel model;

// ISF is left out because the flags live in isf_; pcr() adds them back on a read.
constexpr std::uint32_t kWritable = k64::PORT_PCR_PS | k64::PORT_PCR_PE | k64::PORT_PCR_SRE |
                                    k64::PORT_PCR_PFE | k64::PORT_PCR_ODE | k64::PORT_PCR_DSE |
                                    k64::PORT_PCR_MUX_MASK | k64::PORT_PCR_IRQC_MASK;
constexpr std::uint32_t kGpioMux = 1;
constexpr std::uint32_t kGpcLowHalf = 0xFFFFu;  // GPCLR/GPCHR write PCR bits 15..0 only

std::uint32_t irqc_of(std::uint32_t pcr) {
  return (pcr & k64::PORT_PCR_IRQC_MASK) >> k64::PORT_PCR_IRQC_SHIFT;
}

// IRQC 8..12 request an interrupt; 1..3 are the DMA-request forms of the edge modes.
bool requests_interrupt(std::uint32_t irqc) {
  return irqc >= k64::IRQC_LOGIC_ZERO && irqc <= k64::IRQC_LOGIC_ONE;
}

// Edge modes need before and now to differ. The two level modes look at now alone, so they fire on
// every call while the level holds.
bool detects(std::uint32_t irqc, bool before, bool now) {
  const bool rising = !before && now;
  const bool falling = before && !now;
  switch (irqc) {
    case 0x1u:
    case k64::IRQC_RISING:
      return rising;
    case 0x2u:
    case k64::IRQC_FALLING:
      return falling;
    case 0x3u:
    case k64::IRQC_EITHER:
      return rising || falling;
    case k64::IRQC_LOGIC_ZERO:
      return !now;
    case k64::IRQC_LOGIC_ONE:
      return now;
    default:
      return false;
  }
}

bool port_clocked(unsigned port) {
  // The port gates are neighbouring bits: PORTA is bit 9, so port 4 tests bit 13.
  return sim_model().clocked(k64::SIM_SCGC5, k64::SIM_SCGC5_PORTA << port);
}

}  // namespace

PortModel &port_model() {
  return model;
}

void PortModel::clear() {
  for (auto &port : pcr_) port.fill(0);  // every pin disabled (MUX 0), no pull, no interrupt
  isf_.fill(0);
  masks_.fill(PinMasks{});
  line_.fill(false);  // the machine lowers every line on reset
}

void PortModel::reset() {
  clear();
  // Needs the masks already cleared, since the GPIO model works out the levels from them.
  gpio_model().resettle();
}

std::uint32_t PortModel::pcr(unsigned port, unsigned pin) const {
  return pcr_[port][pin] | (((isf_[port] >> pin) & 1u) ? k64::PORT_PCR_ISF : 0u);
}

std::uint32_t PortModel::read(std::uint32_t address, unsigned bytes) {
  const unsigned port = (address - kBase) / kPortSize;
  const std::uint32_t offset = ((address - kBase) % kPortSize) & ~3u;
  if (!port_clocked(port)) {
    sim_model().note_unclocked_access(address);
    return 0;
  }
  std::uint32_t word = 0;
  // The first 32 words are the pin registers: offset 0x16 rounds down to 0x14, which is pin 5.
  if (offset < 4 * kPins) {
    word = pcr(port, offset / 4);
  } else if (offset == k64::PORT_ISFR) {
    word = isf_[port];
  }
  return read_lanes(address, word, bytes);  // GPCLR and GPCHR are write-only
}

void PortModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const unsigned port = (address - kBase) / kPortSize;
  const std::uint32_t offset = ((address - kBase) % kPortSize) & ~3u;
  if (!port_clocked(port)) {
    sim_model().note_unclocked_access(address);
    return;
  }
  const Lanes lanes = write_lanes(address, value, bytes);
  const std::uint32_t written = lanes.value & lanes.mask;
  if (offset < 4 * kPins) {
    const unsigned pin = offset / 4;
    // Writing back a value read while ISF was set therefore clears the flag.
    if (written & k64::PORT_PCR_ISF) isf_[port] &= ~(1u << pin);
    write_pcr(port, pin, merge(pcr_[port][pin], lanes));
  } else if (offset == k64::PORT_GPCLR || offset == k64::PORT_GPCHR) {
    // Upper half: which pins (0..15 or 16..31) take the lower half as their PCR bits 15..0.
    const std::uint32_t select = written >> 16;
    // Writing 0x00050100 to GPCLR gives pins 0 and 2 the low half 0x0100 (MUX 1) and keeps their
    // upper halves, IRQC included; the same value in GPCHR reaches pins 16 and 18.
    const unsigned first = offset == k64::PORT_GPCLR ? 0 : 16;
    for (unsigned i = 0; i < 16; ++i) {
      if (!((select >> i) & 1u)) continue;
      write_pcr(port, first + i, (pcr_[port][first + i] & ~kGpcLowHalf) | (written & kGpcLowHalf));
    }
  } else if (offset == k64::PORT_ISFR) {
    isf_[port] &= ~written;
  }
  // Needed even though sense() updates the line too: sense() does so only on a detection, so a
  // cleared flag or a changed IRQC would otherwise leave the line asserted.
  update_line(port);
  // MUX and pull settings decide pin levels; a cleared level-sensitive flag may set again.
  gpio_model().resolve(port);
}

// Apart from clear(), the only place that changes pcr_, which keeps the masks in step with it. It
// does not resolve pin levels; write() does that once after its last call.
void PortModel::write_pcr(unsigned port, unsigned pin, std::uint32_t fields) {
  const std::uint32_t pcr = fields & kWritable;
  pcr_[port][pin] = pcr;
  const std::uint32_t bit = 1u << pin;
  const auto place = [bit](std::uint32_t &mask, bool on) { mask = on ? (mask | bit) : (mask & ~bit); };
  PinMasks &m = masks_[port];
  const std::uint32_t mux = (pcr & k64::PORT_PCR_MUX_MASK) >> k64::PORT_PCR_MUX_SHIFT;
  place(m.gpio, mux == kGpioMux);
  place(m.digital, mux != 0);
  place(m.pulled_up, (pcr & k64::PORT_PCR_PE) && (pcr & k64::PORT_PCR_PS));
  place(m.pulled, (pcr & k64::PORT_PCR_PE) != 0);
  place(m.sensing, irqc_of(pcr) != 0);
}

void PortModel::sense(unsigned port, unsigned pin, bool before, bool now) {
  if (!detects(irqc_of(pcr_[port][pin]), before, now)) return;
  // The flag stays set after the input changes back, until a write of one or a reset clears it.
  isf_[port] |= 1u << pin;
  update_line(port);
}

void PortModel::update_line(unsigned port) {
  bool asserted = false;
  for (unsigned pin = 0; pin < kPins && !asserted; ++pin) {
    // A flag alone is not enough: setting IRQC to 0 drops the pin's request while its ISF stays
    // set.
    asserted = ((isf_[port] >> pin) & 1u) && requests_interrupt(irqc_of(pcr_[port][pin]));
  }
  // The NVIC hears of changes only, so a second flag on an asserted port calls nothing.
  if (asserted == line_[port]) return;
  line_[port] = asserted;
  nvic_model().set_line(kFirstIrq + port, asserted);
}

}  // namespace potlamp::sim
