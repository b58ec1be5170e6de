// The ADC model: the potentiometer's codes, conversion times for the converter settings, result
// widths, COCO and the interrupt line, and the seeded noise.
#include "sim/k64/adc_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"

using namespace potlamp;
namespace k = potlamp::k64;

namespace {

constexpr std::uint32_t kCfg1Driver =
    (3u << k::ADC_CFG1_ADIV_SHIFT) | (3u << k::ADC_CFG1_MODE_SHIFT);          // bus/8, 16-bit
constexpr std::uint32_t kSc3Driver = k::ADC_SC3_ADCO | k::ADC_SC3_AVGE | 3u;  // 32 samples
constexpr std::uint32_t kPotChannel = 18;
constexpr unsigned kAdc1Irq = 73;

// The tests reach ADC1 through the machine's register bus, as firmware would. Board and machine
// are shared instances, so SetUp resets them and then opens ADC1's clock gate, without which
// register accesses are ignored; the bit is or-ed in to keep the other gates as they are.
class AdcModel : public ::testing::Test {
 protected:
  void SetUp() override {
    board.reset();
    set(k::SIM_SCGC3, m.read(k::SIM_SCGC3, 4) | k::SIM_SCGC3_ADC1);
  }

  std::uint32_t reg(std::uint32_t offset) { return m.read(k::ADC1_BASE + offset, 4); }
  void set(std::uint32_t address, std::uint32_t value) { m.write(address, value, 4); }
  void set_reg(std::uint32_t offset, std::uint32_t value) { set(k::ADC1_BASE + offset, value); }
  bool coco() { return (reg(k::ADC_SC1A) & k::ADC_SC1_COCO) != 0; }

  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
};

// The scale is 65536 codes for 3300 mV: 3299 mV gives 65516.14 and so 65516, where a scale of
// 65535 would give 65515. Full scale would then be 65536, which does not fit 16 bits, hence the
// clamp.
TEST_F(AdcModel, MillivoltsGiveTheRoundedSixteenBitCodeClampedToFullScale) {
  const struct {
    std::uint32_t mv;
    std::uint16_t code;
  } cases[] = {{0, 0}, {1, 20}, {1650, 32768}, {3299, 65516}, {3300, 65535}, {5000, 65535}};
  for (const auto &c : cases) {
    EXPECT_EQ(sim::AdcModel::code_of_millivolts(c.mv), c.code) << c.mv << " mV";
  }
}

struct TimingCase {
  const char *what;
  std::uint32_t cfg1, cfg2, sc3;
  // `first` counts from the write to SC1A, `next` from the end of the first conversion.
  sim::Nanoseconds first, next;  // next 0: a single conversion
  std::uint32_t result;          // of the power-on 1650 mV
};

TEST_F(AdcModel, ConversionTimeFollowsClockDividerModeSampleTimeAndAveraging) {
  // Third row: bus/2/4 is 7.5 MHz, and 20 + 20 cycles times 4 samples make 160 cycles or 21,333
  // ns; the start adds 3 ADCK (400 ns) and 5 bus cycles (83 ns). Results are the top bits of the
  // 16-bit code 32768: 2048 at 12 bits, 128 at 8.
  const TimingCase cases[] = {
      // 32 x 25 cycles of 7.5 MHz; the first adds 3 ADCK and 5 bus cycles.
      {"driver set-up", kCfg1Driver, 0, kSc3Driver, 107'150, 106'667, 32768},
      {"bus clock, one sample, single", 3u << 2, 0, 0, 417 + 50 + 83, 0, 32768},
      {"bus/2 /4, 12-bit, long sample (20), 4 samples", (2u << 5) | (1u << 2) | k::ADC_CFG1_ADLSMP | 1u, 0,
       k::ADC_SC3_ADCO | k::ADC_SC3_AVGE, 21'333 + 400 + 83, 21'333, 2048},
      {"8-bit, high speed, ADLSTS 3", k::ADC_CFG1_ADLSMP, k::ADC_CFG2_ADHSC | 3u, k::ADC_SC3_ADCO,
       350 + 50 + 83, 350, 128},
      {"10-bit", 2u << 2, 0, k::ADC_SC3_ADCO, 333 + 50 + 83, 333, 512},
  };
  for (const TimingCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Puts time back to zero and the registers to their reset values, so that the absolute times
    // below hold for each case.
    SetUp();
    set_reg(k::ADC_CFG1, c.cfg1);
    set_reg(k::ADC_CFG2, c.cfg2);
    set_reg(k::ADC_SC3, c.sc3);
    const sim::Nanoseconds t0 = 1000;
    board.run_until(t0);
    // This write starts the conversion, so the configuration must be in place before it.
    set_reg(k::ADC_SC1A, kPotChannel);
    board.run_until(t0 + c.first - 1);
    EXPECT_FALSE(coco());
    board.run_until(t0 + c.first);
    ASSERT_TRUE(coco());
    EXPECT_EQ(reg(k::ADC_RA), c.result);
    EXPECT_FALSE(coco());  // reading RA clears it
    // Without ADCO the converter goes idle after one result, and even ten conversion times bring
    // no second one.
    if (c.next == 0) {
      EXPECT_EQ(reg(k::ADC_SC2) & k::ADC_SC2_ADACT, 0u);
      board.run_until(t0 + 10 * c.first);
      EXPECT_FALSE(coco());
      continue;
    }
    // Continuous conversions follow one another without the start-up cycles.
    board.run_until(t0 + c.first + c.next - 1);
    EXPECT_FALSE(coco());
    board.run_until(t0 + c.first + c.next);
    EXPECT_TRUE(coco());
  }
}

TEST_F(AdcModel, InterruptLineFollowsCocoWithAienAndChannel31StopsConverting) {
  set_reg(k::ADC_CFG1, kCfg1Driver);
  set_reg(k::ADC_SC3, kSc3Driver);
  set_reg(k::ADC_SC1A, k::ADC_SC1_AIEN | kPotChannel);
  board.run_until(107'150);
  EXPECT_TRUE(sim::nvic_model().line(kAdc1Irq));
  // Read for its side effect: it clears COCO, and the interrupt line drops with it.
  reg(k::ADC_RA);
  EXPECT_FALSE(sim::nvic_model().line(kAdc1Irq));

  // Channel 31 selects no input and ends the continuous conversion, which would otherwise set COCO
  // again long before 10 ms.
  set_reg(k::ADC_SC1A, 31);
  EXPECT_EQ(reg(k::ADC_SC2) & k::ADC_SC2_ADACT, 0u);
  board.run_until(10 * sim::kMillisecond);
  EXPECT_FALSE(coco());
}

TEST_F(AdcModel, NoiseIsOffByDefaultAndRepeatsForTheSameSeed) {
  auto results = [&](bool noisy, std::uint64_t seed) {
    SetUp();
    if (noisy) sim::adc1_model().set_noise(8, seed);
    sim::adc1_model().set_pot_raw(1000);
    set_reg(k::ADC_CFG1, kCfg1Driver);
    set_reg(k::ADC_SC3, kSc3Driver);
    set_reg(k::ADC_SC1A, kPotChannel);
    std::vector<std::uint32_t> out;
    for (int i = 1; i <= 50; ++i) {
      // Stops where the i-th conversion ends, so that each read takes a new result.
      board.run_until(107'150 + (i - 1) * 106'667);
      out.push_back(reg(k::ADC_RA));
    }
    return out;
  };
  EXPECT_EQ(results(false, 0), std::vector<std::uint32_t>(50, 1000));
  const std::vector<std::uint32_t> noisy = results(true, 5);
  EXPECT_EQ(results(true, 5), noisy);
  EXPECT_NE(results(true, 6), noisy);
  // A constant result would pass the bounds of 1000 +/- 8, so the loop also looks for a change.
  bool varied = false;
  for (std::uint32_t r : noisy) {
    EXPECT_GE(r, 992u);
    EXPECT_LE(r, 1008u);
    varied = varied || r != noisy.front();
  }
  EXPECT_TRUE(varied);
}

}  // namespace
