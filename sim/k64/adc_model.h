// The K64's 16-bit converters ADC0 (0x4003B000) and ADC1 (0x400BB000), software-triggered.
//
// Writing SC1A selects the channel and starts a conversion (ADCH 31 stops the converter); with
// ADCO set in SC3 conversions follow each other back to back. At the end of each one the result
// goes to RA and COCO is set; reading RA or writing SC1A clears COCO. With AIEN the converter's
// interrupt line (ADC0 IRQ 39, ADC1 IRQ 73) is asserted while COCO is set. CFG1, CFG2, SC2 and
// SC3 take effect from the next conversion.
//
// Conversion time, in converter clock cycles (ADCK = bus 60 MHz, bus/2, ALTCLK 50 MHz or the
// asynchronous clock, divided by ADIV): each sample takes 25 cycles in 16-bit mode (20 in 10- and
// 12-bit, 17 in 8-bit), plus 20/12/6/2 with ADLSMP (ADLSTS 0..3) and 2 with ADHSC; an averaged
// result takes 4, 8, 16 or 32 samples (AVGE, AVGS). The first conversion after SC1A is written
// takes 3 ADCK + 5 bus cycles more. The driver's set-up, bus/8 = 7.5 MHz and 32 samples, gives
// 800 cycles: 106.667 us per result, 107.150 us for the first.
//
// Conversions without the interrupt are not events: the model works out, whenever the converter
// is looked at or its input changes, which conversions have completed since (catch_up), so a
// converter running back to back costs nothing while nobody reads it. With AIEN each completion
// is an event, since it raises the interrupt line.
//
// The result is the input's level at the moment the conversion completes (the model does not
// mix levels inside one averaged result). Inputs: ADC1 channel 18 is the potentiometer; channel
// 29 (VREFH) reads full scale and 30 (VREFL) zero; every other channel reads 0. Not modelled:
// hardware triggers (with ADTRG set nothing converts), channel B, compare, DMA, calibration
// (CAL clears at once) and differential results (DIFF converts the channel single-ended).
//
// Clocked by SIM_SCGC6 bit 27 (ADC0) and SIM_SCGC3 bit 27 (ADC1).
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/machine.h"
#include "sim/engine/splitmix64.h"

namespace potlamp::sim {

class AdcModel final : public Peripheral {
 public:
  static constexpr std::uint32_t kSize = 0x1000u;
  static constexpr unsigned kPotentiometerChannel = 18;
  static constexpr std::uint32_t kFullScaleMillivolts = 3300;

  AdcModel(std::uint32_t base, std::uint32_t clock_gate, std::uint32_t clock_bit, unsigned irq,
           bool potentiometer);

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // The 16-bit code of a voltage: round(mv * 65536 / 3300), halves up, at most 65535, so
  // 1650 mV reads 32768 and 3300 mV reads 65535.
  static std::uint16_t code_of_millivolts(std::uint32_t mv);
  // The voltage that a code stands for, to the nearest millivolt.
  static std::uint32_t millivolts_of_code(std::uint16_t code) {
    return (std::uint32_t{code} * kFullScaleMillivolts + 32768) / 65536;
  }

  // The potentiometer's input (ADC1 only), for the next conversion: a voltage, or an exact code
  // (exact while noise is off).
  void set_pot_millivolts(std::uint32_t mv) {
    catch_up();
    pot_code_ = code_of_millivolts(mv);
  }
  void set_pot_raw(std::uint16_t raw) {
    catch_up();
    pot_code_ = raw;
  }
  std::uint16_t pot_code() const { return pot_code_; }
  // Adds a seeded, uniformly drawn offset of up to +-amplitude codes to every result (0: off).
  void set_noise(std::uint16_t amplitude, std::uint64_t seed);

  // Duration of the conversion that would start now, with the present settings.
  Nanoseconds conversion_time(bool first) const;
  bool converting() const { return running_; }

 private:
  void clear();
  bool clocked() const;
  void start(bool first);
  void stop();
  void on_complete();
  void catch_up();
  std::uint16_t input_code(unsigned channel) const;
  std::uint32_t result_of(std::uint16_t code);
  void update_line();

  const std::uint32_t base_;
  const std::uint32_t clock_gate_;
  const std::uint32_t clock_bit_;
  const unsigned irq_;
  const bool potentiometer_;

  std::uint32_t sc1a_ = 0;  // without COCO
  bool coco_ = false;
  std::uint32_t cfg1_ = 0, cfg2_ = 0, sc2_ = 0, sc3_ = 0, ra_ = 0;
  std::array<std::uint32_t, kSize / 4> other_{};  // registers stored without effect
  EventId conversion_ = 0;                        // the completion event, with AIEN only
  bool running_ = false;
  Nanoseconds next_completion_ = 0;  // of the conversion in progress
  Nanoseconds period_ = 0;           // of the conversions after it
  bool line_ = false;

  std::uint16_t pot_code_ = 0;
  std::uint16_t noise_amplitude_ = 0;
  SplitMix64 noise_{0};
};

AdcModel &adc0_model();
AdcModel &adc1_model();

}  // namespace potlamp::sim
