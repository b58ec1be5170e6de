/*
 * Keeps the registers of two converters and works out lazily, or by event, when their conversions
 * end. A write to SC1A goes through stop() and start(), which fixes the completion time. Without
 * AIEN, catch_up() later fills in the result when a register is accessed or the potentiometer
 * moves; with AIEN, a scheduled event runs on_complete(). A non-zero conversion_ marks the
 * event-driven case and keeps catch_up() out of it. Both paths take the level from input_code()
 * and scale it in result_of().
 */
#include "sim/k64/adc_model.h"

#include <algorithm>

#include "k64/interrupts.h"
#include "k64/registers.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/register_lanes.h"
#include "sim/k64/sim_model.h"

namespace potlamp::sim {

namespace k64 = potlamp::k64;

namespace {

// The constructors run clear() during static initialisation; the constants it uses from further
// down are constexpr, so they already have their values.
AdcModel adc0{k64::ADC0_BASE, k64::SIM_SCGC6, k64::SIM_SCGC6_ADC0, k64::irq_of(k64::INT_ADC0), false};
AdcModel adc1{k64::ADC1_BASE, k64::SIM_SCGC3, k64::SIM_SCGC3_ADC1, k64::irq_of(k64::INT_ADC1), true};

// Fixed figures: conversion times do not follow the clock model's bus_clock_hz().
constexpr std::uint64_t kBusHz = 60'000'000;
constexpr std::uint64_t kAltClockHz = 50'000'000;  // OSCERCLK from the board's 50 MHz clock
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint32_t kChannelOff = 31;
constexpr std::uint32_t kChannelVrefh = 29;
constexpr std::uint32_t kChannelVrefl = 30;
constexpr std::uint16_t kPowerOnPotCode = 32768;  // 1650 mV
// COCO is left out because it lives in coco_ and is merged in on reads.
constexpr std::uint32_t kSc1aWritable = k64::ADC_SC1_ADCH_MASK | k64::ADC_SC1_DIFF | k64::ADC_SC1_AIEN;
constexpr std::uint32_t kSc3Writable = k64::ADC_SC3_ADCO | k64::ADC_SC3_AVGE | k64::ADC_SC3_AVGS_MASK;
constexpr std::uint32_t kCfg2AdlstsMask = 3u;

// The asynchronous clock's typical frequency for the ADLPC and ADHSC settings.
std::uint64_t async_clock_hz(bool low_power, bool high_speed) {
  if (low_power) return high_speed ? 4'000'000 : 2'400'000;
  return high_speed ? 6'200'000 : 5'200'000;
}

Nanoseconds cycles_to_ns(std::uint64_t cycles, std::uint64_t hz) {
  return (cycles * kNanosecondsPerSecond + hz / 2) / hz;
}

}  // namespace

AdcModel &adc0_model() {
  return adc0;
}
AdcModel &adc1_model() {
  return adc1;
}

AdcModel::AdcModel(std::uint32_t base, std::uint32_t clock_gate, std::uint32_t clock_bit, unsigned irq,
                   bool potentiometer)
    : base_(base), clock_gate_(clock_gate), clock_bit_(clock_bit), irq_(irq), potentiometer_(potentiometer) {
  clear();
}

// Touches nothing but this object's fields, so the constructor can use it before other models
// exist. A reset also puts the potentiometer back to mid-scale and turns noise off, so a caller
// that wants other values must set them again afterwards.
void AdcModel::clear() {
  sc1a_ = kChannelOff;
  coco_ = false;
  cfg1_ = cfg2_ = sc2_ = sc3_ = ra_ = 0;
  other_.fill(0);
  conversion_ = 0;  // the machine empties its queue on reset
  running_ = false;
  next_completion_ = period_ = 0;
  line_ = false;
  pot_code_ = kPowerOnPotCode;
  noise_amplitude_ = 0;
  noise_ = SplitMix64(0);
}

void AdcModel::reset() {
  clear();
}

// Inputs above 3300 mV count as 3300. That value itself scales to 65536, which the cast would wrap
// to 0, hence the second limit.
std::uint16_t AdcModel::code_of_millivolts(std::uint32_t mv) {
  const std::uint64_t scaled =
      (std::uint64_t{std::min(mv, kFullScaleMillivolts)} * 65536 + kFullScaleMillivolts / 2) /
      kFullScaleMillivolts;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(scaled, 65535));
}

void AdcModel::set_noise(std::uint16_t amplitude, std::uint64_t seed) {
  noise_amplitude_ = amplitude;
  noise_ = SplitMix64(seed);
}

bool AdcModel::clocked() const {
  return sim_model().clocked(clock_gate_, clock_bit_);
}

// Cycles are counted in the undivided source clock, so ADIV multiplies the count instead of
// dividing the frequency. With ADIV 3, 16-bit mode and 32 samples on the bus clock: 32 * 25 * 8 =
// 6400 cycles, 106667 ns; a first conversion adds 24 cycles (400 ns) and 5 bus cycles (83 ns),
// 107150 ns in all.
Nanoseconds AdcModel::conversion_time(bool first) const {
  const bool low_power = cfg1_ & k64::ADC_CFG1_ADLPC;
  const bool high_speed = cfg2_ & k64::ADC_CFG2_ADHSC;
  std::uint64_t source_hz = kBusHz;
  switch (cfg1_ & k64::ADC_CFG1_ADICLK_MASK) {
    case 1:
      source_hz = kBusHz / 2;
      break;
    case 2:
      source_hz = kAltClockHz;
      break;
    case 3:
      source_hz = async_clock_hz(low_power, high_speed);
      break;
    default:
      break;
  }
  const std::uint64_t divide = 1u << ((cfg1_ & k64::ADC_CFG1_ADIV_MASK) >> k64::ADC_CFG1_ADIV_SHIFT);

  // Indexed by the MODE field, whose order puts 12-bit before 10-bit; kDropBits in result_of() has
  // the same order.
  static constexpr std::uint64_t kSampleCycles[4] = {17, 20, 20, 25};  // 8-, 12-, 10-, 16-bit
  static constexpr std::uint64_t kLongSampleCycles[4] = {20, 12, 6, 2};
  std::uint64_t per_sample = kSampleCycles[(cfg1_ & k64::ADC_CFG1_MODE_MASK) >> k64::ADC_CFG1_MODE_SHIFT];
  if (cfg1_ & k64::ADC_CFG1_ADLSMP) per_sample += kLongSampleCycles[cfg2_ & kCfg2AdlstsMask];
  if (high_speed) per_sample += 2;
  const std::uint64_t samples = (sc3_ & k64::ADC_SC3_AVGE) ? 4u << (sc3_ & k64::ADC_SC3_AVGS_MASK) : 1u;

  Nanoseconds t = cycles_to_ns(samples * per_sample * divide, source_hz);
  if (first) t += cycles_to_ns(3 * divide, source_hz) + cycles_to_ns(5, kBusHz);
  return t;
}

void AdcModel::start(bool first) {
  Machine &machine = Machine::instance();
  running_ = true;
  next_completion_ = machine.now() + conversion_time(first);
  period_ = conversion_time(false);
  // AIEN can change only through a write to SC1A, which stops and restarts the converter, so a
  // conversion stays event-driven or lazy from start to end.
  if (sc1a_ & k64::ADC_SC1_AIEN) {
    conversion_ = machine.schedule(next_completion_, [this] { on_complete(); });
  }
}

void AdcModel::stop() {
  catch_up();
  Machine::instance().cancel(conversion_);
  conversion_ = 0;
  running_ = false;
}

// Completes, with the input as it is now, every conversion that has ended by now.
void AdcModel::catch_up() {
  if (!running_ || conversion_ != 0) return;  // event-driven conversions complete themselves
  const Nanoseconds now = Machine::instance().now();
  if (now < next_completion_) return;
  if (!clocked()) {  // the converter lost its clock: it stops
    running_ = false;
    return;
  }
  // One result is computed however many conversions have ended, since each would have overwritten
  // the one before in RA.
  ra_ = result_of(input_code(sc1a_ & k64::ADC_SC1_ADCH_MASK));
  coco_ = true;
  if (sc3_ & k64::ADC_SC3_ADCO) {
    // Moves to the first completion after now. With 1000 due, a period of 100 and now at 1250, it
    // adds (2 + 1) * 100 and gives 1300.
    next_completion_ += ((now - next_completion_) / period_ + 1) * period_;
  } else {
    running_ = false;
  }
}

void AdcModel::on_complete() {
  // The event has fired, so its id is dropped before start() can store a new one.
  conversion_ = 0;
  running_ = false;
  if (!clocked()) return;  // the converter lost its clock: it stops
  ra_ = result_of(input_code(sc1a_ & k64::ADC_SC1_ADCH_MASK));
  coco_ = true;
  update_line();
  if (sc3_ & k64::ADC_SC3_ADCO) start(false);
}

std::uint16_t AdcModel::input_code(unsigned channel) const {
  if (potentiometer_ && channel == kPotentiometerChannel) return pot_code_;
  if (channel == kChannelVrefh) return 65535;
  if (channel == kChannelVrefl) return 0;
  return 0;  // not connected
}

std::uint32_t AdcModel::result_of(std::uint16_t code) {
  std::int64_t value = code;
  if (noise_amplitude_ != 0) {
    // A draw from 0 to twice the amplitude, less the amplitude, is centred on zero. The clamp
    // matters near the ends: a negative sum would turn into a huge unsigned result.
    value += static_cast<std::int64_t>(noise_.between(0, 2u * noise_amplitude_)) - noise_amplitude_;
    value = std::clamp<std::int64_t>(value, 0, 65535);
  }
  static constexpr unsigned kDropBits[4] = {8, 4, 6, 0};  // 8-, 12-, 10-, 16-bit results
  return static_cast<std::uint32_t>(value) >>
         kDropBits[(cfg1_ & k64::ADC_CFG1_MODE_MASK) >> k64::ADC_CFG1_MODE_SHIFT];
}

// Must follow a change of coco_ or of AIEN; the interrupt controller hears of changes only.
// catch_up() can skip it because it completes conversions only while AIEN is clear, when the line
// stays low.
void AdcModel::update_line() {
  const bool asserted = coco_ && (sc1a_ & k64::ADC_SC1_AIEN);
  if (asserted == line_) return;
  line_ = asserted;
  nvic_model().set_line(irq_, asserted);
}

std::uint32_t AdcModel::read(std::uint32_t address, unsigned bytes) {
  if (!clocked()) {
    sim_model().note_unclocked_access(address);
    return 0;
  }
  // The address must lie within kSize bytes of base_: the offset indexes other_ without a check.
  const std::uint32_t offset = (address - base_) & ~3u;
  catch_up();
  std::uint32_t word = 0;
  switch (offset) {
    case k64::ADC_SC1A:
      word = sc1a_ | (coco_ ? k64::ADC_SC1_COCO : 0u);
      break;
    case k64::ADC_CFG1:
      word = cfg1_;
      break;
    case k64::ADC_CFG2:
      word = cfg2_;
      break;
    case k64::ADC_RA:
      // A read of any width, even one byte, clears COCO and drops the interrupt line.
      word = ra_;
      coco_ = false;
      update_line();
      break;
    case k64::ADC_SC2:
      word = sc2_ | (converting() ? k64::ADC_SC2_ADACT : 0u);
      break;
    case k64::ADC_SC3:
      word = sc3_;
      break;
    default:
      word = other_[offset / 4];
      break;
  }
  return read_lanes(address, word, bytes);
}

void AdcModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  if (!clocked()) {
    sim_model().note_unclocked_access(address);
    return;
  }
  const std::uint32_t offset = (address - base_) & ~3u;
  const Lanes lanes = write_lanes(address, value, bytes);
  // Conversions that have already ended must get their results under the old channel and mode,
  // before the write changes them.
  catch_up();
  switch (offset) {
    case k64::ADC_SC1A:
      // Any write here, even of the same value, abandons the conversion in progress. Clearing
      // coco_ before stop() holds because the catch_up() above has left nothing due at this
      // instant.
      sc1a_ = merge(sc1a_, lanes) & kSc1aWritable;
      coco_ = false;
      stop();
      if ((sc1a_ & k64::ADC_SC1_ADCH_MASK) != kChannelOff && !(sc2_ & k64::ADC_SC2_ADTRG)) start(true);
      update_line();
      break;
    case k64::ADC_CFG1:
      cfg1_ = merge(cfg1_, lanes) & 0xFFu;
      break;
    case k64::ADC_CFG2:
      cfg2_ = merge(cfg2_, lanes) & 0x1Fu;
      break;
    case k64::ADC_RA:
    case k64::ADC_RB:
      break;  // read-only
    case k64::ADC_SC2:
      sc2_ = merge(sc2_, lanes) & 0x7Fu;  // ADACT is read-only
      break;
    case k64::ADC_SC3:
      sc3_ = merge(sc3_, lanes) & kSc3Writable;  // a calibration finishes at once
      break;
    default:
      other_[offset / 4] = merge(other_[offset / 4], lanes);
      break;
  }
}

}  // namespace potlamp::sim
