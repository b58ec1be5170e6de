// Light-weight ADC driver for the K64's two 16-bit converters, ADC0 and ADC1.
//
// _lwadc_init sets a converter up for continuous 16-bit single-ended conversions, each the
// hardware average of 32 samples; _lwadc_init_input selects the channel, and from then on the
// result register always holds the latest completed conversion, so a read never waits.
// Module state is static: one record per converter.
#include "lwadc.h"

#include "fault_hook.h"
#include "hw/reg.h"
#include "k64/registers.h"
#include "mqx.h"

namespace {

namespace k64 = potlamp::k64;
namespace hw = potlamp::hw;
namespace fault = potlamp::fault;

constexpr std::uint32_t kBusClockHz = 60'000'000;
// The fastest converter clock this driver allows for 16-bit conversions.
constexpr std::uint32_t kMaxConverterClockHz = 8'000'000;
constexpr std::uint32_t kResolution = 65536;   // steps of a 16-bit conversion
constexpr std::uint32_t kHighestChannel = 30;  // 31 switches the converter off

constexpr std::uint32_t kBoundMark = 1u << 0;

struct Converter {
  std::uint32_t base;
  std::uint32_t clock_gate;  // SIM register and bit that clock the converter
  std::uint32_t clock_bit;
  bool ready;
  std::uint32_t reference;  // millivolts
};

// A set-up lasts while the converter stays clocked: a reset of the chip gates the clock off, and
// then the set-up is gone even where (as on the simulated board) this record survives it.
bool set_up(const Converter &converter) {
  return converter.ready && (hw::read32(converter.clock_gate) & converter.clock_bit) != 0;
}

Converter converters[] = {
    {k64::ADC0_BASE, k64::SIM_SCGC6, k64::SIM_SCGC6_ADC0, false, 0},
    {k64::ADC1_BASE, k64::SIM_SCGC3, k64::SIM_SCGC3_ADC1, false, 0},
};
constexpr unsigned kConverterCount = sizeof(converters) / sizeof(converters[0]);

// CFG1 clock fields: ADICLK (0 bus, 1 bus/2) and ADIV (divide by 1 << adiv).
struct ClockChoice {
  bool found;
  std::uint32_t adiclk;
  std::uint32_t adiv;
};

// The least total division of the bus clock that the record permits and that keeps the
// converter clock at or below the driver's limit. Only bus-derived sources are supported: the
// driver has no figure for the alternate or the asynchronous clock to check against the limit.
ClockChoice choose_clock(LWADC_CLOCK_SOURCE source, LWADC_CLOCK_DIV div) {
  const bool bus = source == LWADC_CLK_BUSCLK || source == LWADC_CLK_BUSCLK_ANY;
  const bool bus_half = source == LWADC_CLK_BUSCLK2 || source == LWADC_CLK_BUSCLK_ANY;
  // Candidates in order of increasing total division: bus /1 /2 /4 /8, then bus/2 /8 (= /16),
  // the only bus/2 setting that divides more than the plain bus can.
  for (std::uint32_t adiclk = 0; adiclk <= 1; ++adiclk) {
    if ((adiclk == 0 && !bus) || (adiclk == 1 && !bus_half)) continue;
    for (std::uint32_t adiv = 0; adiv <= 3; ++adiv) {
      if (div != LWADC_DIV_ANY && static_cast<std::uint32_t>(div) != adiv) continue;
      const std::uint32_t hz = kBusClockHz >> (adiclk + adiv);
      if (hz <= kMaxConverterClockHz) return {true, adiclk, adiv};
    }
  }
  return {false, 0, 0};
}

Converter *converter_of(const LWADC_STRUCT *handle) {
  if (handle == nullptr || (handle->FLAGS & kBoundMark) == 0) return nullptr;
  return static_cast<Converter *>(handle->CONTEXT_PTR);
}

std::uint32_t latest_result(const Converter &converter) {
  return hw::read32(converter.base + k64::ADC_RA) & 0xFFFFu;
}

}  // namespace

extern "C" {

bool _lwadc_init(const LWADC_INIT_STRUCT *init_ptr) {
  if (fault::inject(fault::Op::lwadc_init).fails) return false;
  if (init_ptr == nullptr || init_ptr->ADC_NUMBER >= kConverterCount) return false;
  Converter &converter = converters[init_ptr->ADC_NUMBER];
  if (set_up(converter)) return false;
  const ClockChoice clock = choose_clock(init_ptr->CLOCK_SOURCE, init_ptr->CLOCK_DIV);
  if (!clock.found) return false;

  // The SIM gate register is shared with other peripherals' clocks.
  _int_disable();
  hw::set_bits32(converter.clock_gate, converter.clock_bit);
  _int_enable();

  std::uint32_t cfg1 =
      (clock.adiv << k64::ADC_CFG1_ADIV_SHIFT) | (3u << k64::ADC_CFG1_MODE_SHIFT) | clock.adiclk;
  if (init_ptr->POWER == LWADC_LPC_LOW) cfg1 |= k64::ADC_CFG1_ADLPC;
  const std::uint32_t cfg2 = init_ptr->SPEED == LWADC_HSC_HIGH ? k64::ADC_CFG2_ADHSC : 0u;
  hw::write32(converter.base + k64::ADC_CFG1, cfg1);
  hw::write32(converter.base + k64::ADC_CFG2, cfg2);
  hw::write32(converter.base + k64::ADC_SC2, 0);  // software trigger, default reference
  hw::write32(converter.base + k64::ADC_SC3, k64::ADC_SC3_ADCO | k64::ADC_SC3_AVGE | 3u);  // 32 samples

  converter.reference = init_ptr->REFERENCE;
  converter.ready = true;
  return true;
}

bool _lwadc_init_input(LWADC_STRUCT_PTR lwadc_ptr, uint32_t input) {
  if (fault::inject(fault::Op::lwadc_init_input).fails) return false;
  if (lwadc_ptr == nullptr) return false;
  *lwadc_ptr = LWADC_STRUCT{};

  const std::uint32_t module = (input & ADC_SOURCE_MODULE_MASK) >> 12;
  const std::uint32_t muxsel = input & ADC_SOURCE_MUXSEL_MASK;
  const std::uint32_t channel = input & ADC_SOURCE_CHANNEL_MASK;
  if (module == 0 || module > kConverterCount) return false;
  Converter &converter = converters[module - 1];
  if (!set_up(converter) || channel > kHighestChannel) return false;
  // Results are read as unsigned single-ended codes, so differential inputs cannot be served;
  // only channels 4..7 have an a and a b input to choose between.
  if ((input & ADC_SOURCE_DIFF) != 0) return false;
  if (muxsel != ADC_SOURCE_MUXSEL_X && (muxsel == ADC_SOURCE_MUXSEL_MASK || channel < 4 || channel > 7)) {
    return false;
  }

  if (muxsel != ADC_SOURCE_MUXSEL_X) {
    const std::uint32_t cfg2 = converter.base + k64::ADC_CFG2;
    _int_disable();
    if (muxsel == ADC_SOURCE_MUXSEL_B) {
      hw::set_bits32(cfg2, k64::ADC_CFG2_MUXSEL);
    } else {
      hw::clear_bits32(cfg2, k64::ADC_CFG2_MUXSEL);
    }
    _int_enable();
  }
  // Selecting the channel starts the continuous conversions of this input.
  hw::write32(converter.base + k64::ADC_SC1A, channel);

  lwadc_ptr->INPUT = input;
  lwadc_ptr->NUMERATOR = converter.reference;
  lwadc_ptr->DENOMINATOR = kResolution;
  lwadc_ptr->FLAGS = kBoundMark;
  lwadc_ptr->CONTEXT_PTR = &converter;
  return true;
}

bool _lwadc_get_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, uint32_t *value_ptr) {
  if (fault::inject(fault::Op::lwadc_get_attribute).fails) return false;
  const Converter *converter = converter_of(lwadc_ptr);
  if (converter == nullptr || value_ptr == nullptr) return false;

  std::uint32_t value = 0;
  switch (attribute) {
    case LWADC_RESOLUTION:
      value = kResolution;
      break;
    case LWADC_REFERENCE:
      value = converter->reference;
      break;
    case LWADC_FREQUENCY:
      value = kMaxConverterClockHz;
      break;
    case LWADC_DIVIDER:
      value = 1;
      break;
    case LWADC_DIFFERENTIAL:
      value = 0;
      break;
    case LWADC_POWER_DOWN:
      value = 1;
      break;
    case LWADC_NUMERATOR:
      value = lwadc_ptr->NUMERATOR;
      break;
    case LWADC_DENOMINATOR:
      value = lwadc_ptr->DENOMINATOR;
      break;
    case LWADC_DEFAULT_NUMERATOR:
      value = converter->reference;
      break;
    case LWADC_DEFAULT_DENOMINATOR:
      value = kResolution;
      break;
    case LWADC_FORMAT:
    case LWADC_INPUT_CONVERSION_ENABLE:
      value = 0;
      break;
    default:
      return false;
  }
  *value_ptr = value;
  return true;
}

bool _lwadc_set_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, uint32_t value) {
  if (fault::inject(fault::Op::lwadc_set_attribute).fails) return false;
  if (converter_of(lwadc_ptr) == nullptr) return false;
  switch (attribute) {
    case LWADC_NUMERATOR:
      lwadc_ptr->NUMERATOR = value;
      return true;
    case LWADC_DENOMINATOR:
      lwadc_ptr->DENOMINATOR = value;
      return true;
    default:
      return false;
  }
}

bool _lwadc_read_raw(LWADC_STRUCT_PTR lwadc_ptr, LWADC_VALUE_PTR out_sample) {
  if (fault::inject(fault::Op::lwadc_read_raw).fails) return false;
  const Converter *converter = converter_of(lwadc_ptr);
  if (converter == nullptr || out_sample == nullptr) return false;
  *out_sample = latest_result(*converter);
  return true;
}

// Rounds to nearest, halves upwards, in 32-bit arithmetic as the application expects.
bool _lwadc_read(LWADC_STRUCT_PTR lwadc_ptr, LWADC_VALUE_PTR out_sample) {
  if (fault::inject(fault::Op::lwadc_read).fails) return false;
  const Converter *converter = converter_of(lwadc_ptr);
  if (converter == nullptr || out_sample == nullptr) return false;
  const std::uint32_t denominator = lwadc_ptr->DENOMINATOR;
  if (denominator == 0) return false;
  const std::uint32_t raw = latest_result(*converter);
  *out_sample = (lwadc_ptr->NUMERATOR * raw + denominator / 2) / denominator;
  return true;
}

}  // extern "C"
