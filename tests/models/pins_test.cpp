// Pin levels, pin interrupt flags, LEDs, the button's bounce and clock gating on the simulated
// board, driven through its register bus without firmware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"
#include "sim/k64/gpio_model.h"
#include "sim/k64/sim_model.h"

using namespace potlamp;
namespace k = potlamp::k64;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace potlamp::sim {
// For comparing recorded LED changes (found by argument-dependent lookup).
bool operator==(const LedChange &a, const LedChange &b) {
  // Compares all three fields, so a change of the right LED at the wrong time is a mismatch too.
  return std::tie(a.t_ns, a.led, a.lit) == std::tie(b.t_ns, b.led, b.lit);
}
}  // namespace potlamp::sim

namespace {

// Ports are numbered from A = 0; the numbers index the base address tables and give the interrupt
// number, 59 + 2 = 61 for port C.
constexpr unsigned kPortB = 1, kPortC = 2, kPortE = 4;
constexpr std::uint32_t kMuxGpio = 1u << k::PORT_PCR_MUX_SHIFT;
// PE switches the pull resistor on and PS makes it a pull-up; PE alone is a pull-down.
constexpr std::uint32_t kPullUp = k::PORT_PCR_PE | k::PORT_PCR_PS;
constexpr std::uint32_t kFalling = k::IRQC_FALLING << k::PORT_PCR_IRQC_SHIFT;
constexpr std::uint32_t kLogicZero = k::IRQC_LOGIC_ZERO << k::PORT_PCR_IRQC_SHIFT;
constexpr unsigned kPortCIrq = 59 + kPortC;

struct PinChange {
  sim::Nanoseconds t;
  unsigned port, pin;
  bool level;
  bool operator==(const PinChange &) const = default;
};

// Collects what the board reports, in order. Pin levels and LED states are kept apart because
// either can change without the other.
struct Recorder : sim::Observer {
  void pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool level) override {
    pins.push_back({t, port, pin, level});
  }
  void led(sim::Nanoseconds t, sim::Led led, bool lit) override { leds.push_back({t, led, lit}); }
  std::vector<PinChange> pins;
  std::vector<sim::LedChange> leds;
};

// Drives the shared board through 32-bit register accesses and records its changes. The recorder
// is attached after the reset, and a test that resets the board again and needs the recorder
// attaches it again.
class PinModels : public ::testing::Test {
 protected:
  void SetUp() override {
    board.reset();
    board.add_observer(&recorder);
  }

  std::uint32_t read(std::uint32_t address) { return m.read(address, 4); }
  void write(std::uint32_t address, std::uint32_t value) { m.write(address, value, 4); }
  std::uint32_t pcr_address(unsigned port, unsigned pin) { return k::PORT_PCR(port, pin); }
  std::uint32_t gpio(unsigned port, std::uint32_t offset) { return k::GPIO_BASE[port] + offset; }
  bool pdir_bit(unsigned port, unsigned pin) { return (read(gpio(port, k::GPIO_PDIR)) >> pin) & 1u; }
  // Reading the flag leaves it set; it is cleared by writing a one to it, here or in ISFR.
  bool isf(unsigned port, unsigned pin) { return (read(pcr_address(port, pin)) & k::PORT_PCR_ISF) != 0; }

  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
  Recorder recorder;
};

enum class Pull { none, up, down };

struct LevelCase {
  const char *what;
  unsigned mux;
  bool output;  // PDDR bit
  bool latch;   // PDOR bit
  sim::PinDrive drive;
  Pull pull;
  // `level` is the state of the pin itself and `pdir` what the input register shows; they differ
  // when a high pin is disabled, as its bit then reads zero.
  bool level;
  bool pdir;
};

// The table sets rivals against each other. For example, with function 3, a low latch and the
// direction bit set, a pull-up still gives a high pin, because the latch only counts under the
// GPIO function.
TEST_F(PinModels, LevelIsTheLatchOfAGpioOutputElseTheDriverElseThePullElseLowAndPdirNeedsADigitalMux) {
  using sim::PinDrive;
  const LevelCase cases[] = {
      {"disabled pin, floating", 0, false, false, PinDrive::release, Pull::none, false, false},
      {"gpio input, floating", 1, false, true, PinDrive::release, Pull::none, false, false},
      {"gpio input, pull-up", 1, false, false, PinDrive::release, Pull::up, true, true},
      {"gpio input, pull-down", 1, false, true, PinDrive::release, Pull::down, false, false},
      {"driven low beats the pull-up", 1, false, false, PinDrive::low, Pull::up, false, false},
      {"driven high beats the pull-down", 1, false, false, PinDrive::high, Pull::down, true, true},
      {"gpio output high beats a driver", 1, true, true, PinDrive::low, Pull::none, true, true},
      {"gpio output low beats the pull-up", 1, true, false, PinDrive::release, Pull::up, false, false},
      {"disabled pin: pulled high, input buffer off", 0, false, false, PinDrive::release, Pull::up, true,
       false},
      {"other function: direction bit ignored", 3, true, false, PinDrive::release, Pull::up, true, true},
  };
  constexpr unsigned kPin = 3;
  for (const LevelCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the drive, latch and pin settings left by the case before.
    board.reset();
    std::uint32_t pcr = c.mux << k::PORT_PCR_MUX_SHIFT;
    if (c.pull == Pull::up) pcr |= kPullUp;
    if (c.pull == Pull::down) pcr |= k::PORT_PCR_PE;
    write(pcr_address(kPortB, kPin), pcr);
    // The set and clear registers take a one for the bit to change, so no other latch bit is
    // touched.
    write(gpio(kPortB, c.latch ? k::GPIO_PSOR : k::GPIO_PCOR), 1u << kPin);
    write(gpio(kPortB, k::GPIO_PDDR), c.output ? 1u << kPin : 0u);
    sim::gpio_model().drive(kPortB, kPin, c.drive);
    EXPECT_EQ(board.pin_level(kPortB, kPin), c.level);
    EXPECT_EQ(pdir_bit(kPortB, kPin), c.pdir);
  }
}

// The LED lights on a low pin, but only when the pin is driven: level and light are separate
// conditions.
TEST_F(PinModels, AnLedIsLitExactlyWhileItsPinIsAGpioOutputDrivingLowAndEveryChangeIsRecorded) {
  write(pcr_address(kPortE, 6), kMuxGpio);
  EXPECT_FALSE(board.led_lit(sim::Led::green));  // a GPIO input is not driving
  // The pin was floating low and is now driven low, so the LED changes while the level does not.
  write(gpio(kPortE, k::GPIO_PDDR), 1u << 6);    // latch low since reset
  EXPECT_TRUE(board.led_lit(sim::Led::green));
  board.run_until(1 * sim::kMillisecond);
  write(gpio(kPortE, k::GPIO_PTOR), 1u << 6);
  board.run_until(2 * sim::kMillisecond);
  write(gpio(kPortE, k::GPIO_PTOR), 1u << 6);
  board.run_until(3 * sim::kMillisecond);
  write(gpio(kPortE, k::GPIO_PDDR), 0);  // an input again: floats low, but drives nothing

  const std::vector<sim::LedChange> expected = {{0, sim::Led::green, true},
                                                {1 * sim::kMillisecond, sim::Led::green, false},
                                                {2 * sim::kMillisecond, sim::Led::green, true},
                                                {3 * sim::kMillisecond, sim::Led::green, false}};
  EXPECT_THAT(board.led_changes(), ElementsAreArray(expected));
  EXPECT_THAT(recorder.leds, ElementsAreArray(expected));
  // Only the two toggles appear here. At 0 and 3 ms the pin stays low while its direction changes,
  // which gives an LED change without a pin change.
  EXPECT_THAT(recorder.pins, ElementsAre(PinChange{1 * sim::kMillisecond, kPortE, 6, true},
                                         PinChange{2 * sim::kMillisecond, kPortE, 6, false}));
  EXPECT_FALSE(board.led_lit(sim::Led::orange));
}

TEST_F(PinModels, FallingEdgeSetsIsfAndThePortLineFollowsIsfWhileIrqcRequestsInterrupts) {
  const std::uint32_t pcr = pcr_address(kPortC, 6);
  // The pull-up holds the idle pin high, so that driving it low later is a falling edge; raising
  // it here must set no flag.
  write(pcr, kMuxGpio | kPullUp | kFalling);
  EXPECT_FALSE(isf(kPortC, 6));

  sim::gpio_model().drive(kPortC, 6, sim::PinDrive::low);
  EXPECT_TRUE(isf(kPortC, 6));
  // The port's flag register holds the same flag, and the comparison of the whole register shows
  // that no other pin has one.
  EXPECT_EQ(read(k::PORT_BASE[kPortC] + k::PORT_ISFR), 1u << 6);
  EXPECT_TRUE(sim::nvic_model().line(kPortCIrq));

  sim::gpio_model().drive(kPortC, 6, sim::PinDrive::release);  // rising: no new flag needed
  // The value read has ISF set, so it must be masked out; written back as it is, it would clear
  // the pending flag.
  write(pcr, read(pcr) & ~k::PORT_PCR_ISF);                    // a settings write without ISF keeps it
  EXPECT_TRUE(isf(kPortC, 6));
  // The same read and write without the mask: the one in ISF clears the flag.
  write(pcr, read(pcr));  // ISF written as one clears it and keeps the other fields
  EXPECT_FALSE(isf(kPortC, 6));
  EXPECT_EQ(read(pcr), kMuxGpio | kPullUp | kFalling);
  EXPECT_FALSE(sim::nvic_model().line(kPortCIrq));

  sim::gpio_model().drive(kPortC, 6, sim::PinDrive::low);
  // ISF is zero in this value, so the flag survives; without an interrupt setting in IRQC it no
  // longer raises the port's line.
  write(pcr, kMuxGpio | kPullUp);  // interrupt off: the flag stays, the request goes
  EXPECT_TRUE(isf(kPortC, 6));
  EXPECT_FALSE(sim::nvic_model().line(kPortCIrq));
  write(k::PORT_BASE[kPortC] + k::PORT_ISFR, 1u << 6);
  EXPECT_FALSE(isf(kPortC, 6));
}

TEST_F(PinModels, LevelModeFlagSetsAgainAfterClearingWhileTheLevelLasts) {
  const std::uint32_t pcr = pcr_address(kPortC, 6);
  write(pcr, kMuxGpio | kPullUp | kLogicZero);
  EXPECT_FALSE(isf(kPortC, 6));
  sim::gpio_model().drive(kPortC, 6, sim::PinDrive::low);
  // The clear is followed at once by a new flag because the pin is still low. A handler for this
  // mode has to remove the level before it clears.
  write(k::PORT_BASE[kPortC] + k::PORT_ISFR, 1u << 6);
  EXPECT_TRUE(isf(kPortC, 6));
  sim::gpio_model().drive(kPortC, 6, sim::PinDrive::release);
  // The release alone does not take the flag away; with the pin high, this clear lasts.
  write(k::PORT_BASE[kPortC] + k::PORT_ISFR, 1u << 6);
  EXPECT_FALSE(isf(kPortC, 6));
  EXPECT_FALSE(sim::nvic_model().line(kPortCIrq));
}

// Keeps only PTC6, the button's pin, in the order recorded.
std::vector<PinChange> button_changes(const Recorder &recorder) {
  std::vector<PinChange> out;
  for (const PinChange &c : recorder.pins) {
    if (c.port == kPortC && c.pin == 6) out.push_back(c);
  }
  return out;
}

TEST_F(PinModels, PressWithFixedBounceGivesItsPulsesAtBothEdgesAndIsCutAtTheRelease) {
  write(pcr_address(kPortC, 6), kMuxGpio | kPullUp);
  // Switching the pull-up on raised the pin and was recorded; that change is no part of the press.
  recorder.pins.clear();
  constexpr sim::Nanoseconds ms = sim::kMillisecond;
  // Pulses and gaps of exactly 1 ms: the press's third pulse would reach past the release at 6 ms.
  board.press(1 * ms, 5 * ms, sim::Bounce{10, 1 * ms, 1 * ms, 3});
  board.run_until(40 * ms);
  // The press falls at 1 ms and bounces high at 2 and 4 ms. A third pulse would start at 6 ms,
  // where the release already takes the pin high.
  std::vector<PinChange> expected = {{1 * ms, kPortC, 6, false}, {2 * ms, kPortC, 6, true},
                                     {3 * ms, kPortC, 6, false}, {4 * ms, kPortC, 6, true},
                                     {5 * ms, kPortC, 6, false}, {6 * ms, kPortC, 6, true}};
  // The ten pulses of the release start 1 ms after it: low at 7 and high at 8 ms, up to low at 25
  // and high at 26 ms.
  for (unsigned i = 0; i < 10; ++i) {
    expected.push_back({(7 + 2 * i) * ms, kPortC, 6, false});
    expected.push_back({(8 + 2 * i) * ms, kPortC, 6, true});
  }
  EXPECT_THAT(button_changes(recorder), ElementsAreArray(expected));
}

TEST_F(PinModels, RandomBounceRepeatsForTheSameSeedAndStaysInsideItsBounds) {
  constexpr sim::Nanoseconds ms = sim::kMillisecond;
  // Up to four pulses per edge, each pulse and gap between 0.1 and 1 ms, with 42 as the seed. The
  // bounce lasts at most 8 ms, so the 50 ms press never cuts it.
  const sim::Bounce bounce{4, 100 * sim::kMicrosecond, 1 * ms, 42};
  auto run_press = [&](const sim::Bounce &b) {
    // Each run starts at time zero with the recorder attached again, so that two runs can be
    // compared change by change.
    board.reset();
    board.add_observer(&recorder);
    write(pcr_address(kPortC, 6), kMuxGpio | kPullUp);
    recorder.pins.clear();
    board.press(10 * ms, 50 * ms, b);
    board.run_until(100 * ms);
    return button_changes(recorder);
  };
  const std::vector<PinChange> first = run_press(bounce);
  EXPECT_EQ(run_press(bounce), first);
  sim::Bounce other = bounce;
  other.seed = 43;
  EXPECT_NE(run_press(other), first);

  // 1 + 4 falling edges at the press, 4 at the release; every step 0.1..1 ms after the last.
  ASSERT_EQ(first.size(), 18u);
  EXPECT_EQ(first.front().t, 10 * ms);
  EXPECT_EQ(first[9].t, 60 * ms);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The button pulls low, so even entries are falls and odd ones rises; the press takes entries
    // 0 to 8 and the release 9 to 17.
    EXPECT_EQ(first[i].level, i % 2 == 1);
    // These two are placed by the press and the release themselves, and the gap before entry 9 is
    // the long hold.
    if (i == 0 || i == 9) continue;
    EXPECT_GE(first[i].t - first[i - 1].t, 100 * sim::kMicrosecond);
    EXPECT_LE(first[i].t - first[i - 1].t, 1 * ms);
  }
  EXPECT_TRUE(board.pin_level(kPortC, 6));
}

// An ignored write shows in two ways: the count of unclocked accesses goes up, and the register
// still reads zero once its clock is on.
TEST_F(PinModels, AccessesToAnUnclockedBlockAreIgnoredAndCounted) {
  sim::SimModel &sim_block = sim::sim_model();
  EXPECT_EQ(read(k::SIM_SCGC3) & k::SIM_SCGC3_ADC1, 0u);  // ADC1 is off after reset
  write(k::ADC1_BASE + k::ADC_CFG1, 0x6C);
  EXPECT_EQ(sim_block.unclocked_accesses(), 1u);
  write(k::SIM_SCGC3, read(k::SIM_SCGC3) | k::SIM_SCGC3_ADC1);
  EXPECT_EQ(read(k::ADC1_BASE + k::ADC_CFG1), 0u);  // the earlier write was lost
  write(k::ADC1_BASE + k::ADC_CFG1, 0x6C);
  EXPECT_EQ(read(k::ADC1_BASE + k::ADC_CFG1), 0x6Cu);

  EXPECT_EQ(read(k::SIM_SCGC5) & k::SIM_SCGC5_PORTS_A_TO_E, k::SIM_SCGC5_PORTS_A_TO_E);
  // The port gates are adjacent bits starting with port A, so the shift by the port number picks
  // port C.
  write(k::SIM_SCGC5, read(k::SIM_SCGC5) & ~(k::SIM_SCGC5_PORTA << kPortC));
  write(pcr_address(kPortC, 6), kMuxGpio);
  // The read from the unclocked port gives zero and is counted as well.
  EXPECT_EQ(read(pcr_address(kPortC, 6)), 0u);
  // One write to ADC1, then one write to and one read from port C; accesses to the gate registers
  // themselves do not count.
  EXPECT_EQ(sim_block.unclocked_accesses(), 3u);
  EXPECT_EQ(sim_block.last_unclocked_address(), pcr_address(kPortC, 6));
}

}  // namespace
