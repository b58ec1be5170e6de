// Where code time matters, image mode follows the part: the board image's push-button task takes
// its first sample some microseconds after the pin interrupt, so a glitch shorter than that is
// read high at every sample and the scan gives up at its 10th; a confirmed press acts 290 to
// 435 ms after its edge; chase steps come more than 100 and at most 125 ms apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "image_board/board_image.h"
#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/engine/machine.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_processor.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;

constexpr unsigned kPortC = 2;
constexpr unsigned kButtonPin = 6;
constexpr std::uint32_t kPortCInput = k64::GPIO_BASE[kPortC] + k64::GPIO_PDIR;

struct Sample {
  Nanoseconds t;
  bool high;
};

// The button task's samples (its reads of port C's input register) and the LED changes.
class Watch final : public sim::Observer {
 public:
  bool watches_registers() const override { return true; }
  void register_read(Nanoseconds t, std::uint32_t address, unsigned) override {
    if (address == kPortCInput) samples.push_back({t, sim::Board::instance().pin_level(kPortC, kButtonPin)});
  }
  void led(Nanoseconds t, sim::Led led, bool lit) override { leds.push_back({t, led, lit}); }
  void console_line(Nanoseconds, std::string_view text) override {
    if (text.find("In Push button") != std::string_view::npos) ++button_reports;
  }

  std::vector<Sample> samples_from(Nanoseconds t) const {
    std::vector<Sample> out;
    for (const Sample &s : samples)
      if (s.t >= t) out.push_back(s);
    return out;
  }

  std::vector<Sample> samples;
  std::vector<sim::LedChange> leds;
  unsigned button_reports = 0;
};

class ImageTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT(kBoardImage);
    std::string error;
    image_ = sim::image::ElfImage::read(kBoardImage, &error);
    ASSERT_TRUE(image_) << error;
    sim::Machine::instance().set_reset_state(sim::ResetState::power_on);
    board.reset();
    board.add_observer(&watch);
    core_.emplace(*image_);
    board.boot(*core_);
    // Past start-up and the first periodic report: the console is quiet from about 0.1 s to 1 s.
    board.run_until(kQuiet);
    ASSERT_FALSE(core_->ended());
  }

  static constexpr Nanoseconds kQuiet = 300 * sim::kMillisecond + 1'234'567;  // off the 5 ms tick grid

  sim::Board &board = sim::Board::instance();
  Watch watch;

 private:
  std::optional<sim::image::ElfImage> image_;
  std::optional<sim::image::ImageProcessor> core_;
};

TEST_F(ImageTiming, AGlitchShorterThanTheInterruptToFirstSampleTimeIsReadHighAndTheScanGivesUpAtItsTenth) {
  const Nanoseconds edge = board.now();
  board.drive_button(sim::PinDrive::low);
  board.run_for(sim::kMicrosecond);
  board.drive_button(sim::PinDrive::release);
  board.run_for(400 * sim::kMillisecond);

  const std::vector<Sample> samples = watch.samples_from(edge);
  ASSERT_EQ(samples.size(), 10u) << "the scan should give up at its 10th high sample";
  for (const Sample &s : samples) EXPECT_TRUE(s.high) << "sample at " << s.t;
  std::printf("pin interrupt to the first sample: %.3f us\n",
              static_cast<double>(samples.front().t - edge) / 1e3);
  EXPECT_GT(samples.front().t - edge, sim::kMicrosecond);
  const Nanoseconds scan = samples.back().t - samples.front().t;
  EXPECT_GT(scan, 90 * sim::kMillisecond);
  EXPECT_LE(scan, 135 * sim::kMillisecond);
  EXPECT_EQ(watch.button_reports, 0u);
}

TEST_F(ImageTiming, AConfirmedPressActsWithin290To435MsOfItsEdge) {
  const Nanoseconds edge = board.now();
  const std::size_t leds_before = watch.leds.size();
  board.press(edge, 600 * sim::kMillisecond);
  board.run_for(sim::kSecond);

  const std::vector<Sample> samples = watch.samples_from(edge);
  ASSERT_EQ(samples.size(), 30u);
  EXPECT_FALSE(samples.front().high);
  // The four LEDs of LED_toggle after the 30th sample; chase steps may come in between.
  std::vector<sim::LedChange> burst;
  for (std::size_t i = leds_before; i < watch.leds.size(); ++i)
    if (watch.leds[i].t_ns >= samples.back().t && burst.size() < 4) burst.push_back(watch.leds[i]);
  ASSERT_EQ(burst.size(), 4u);
  const Nanoseconds acted = burst.front().t_ns - edge;
  std::printf("edge to LED_toggle: %.6f ms; pin interrupt to first sample %.3f us\n",
              static_cast<double>(acted) / 1e6, static_cast<double>(samples.front().t - edge) / 1e3);
  EXPECT_GE(acted, 290 * sim::kMillisecond);
  EXPECT_LE(acted, 435 * sim::kMillisecond);
  EXPECT_LT(burst.back().t_ns - burst.front().t_ns, 100 * sim::kMicrosecond) << "one toggle of all four";
  EXPECT_EQ(watch.button_reports, 1u);
}

TEST_F(ImageTiming, ChaseStepsComeMoreThan100AndAtMost125MsApart) {
  const std::size_t from = watch.leds.size();
  board.run_for(5 * sim::kSecond);
  ASSERT_GT(watch.leds.size(), from + 40);
  Nanoseconds shortest = ~Nanoseconds{0}, longest = 0;
  for (std::size_t i = from + 1; i < watch.leds.size(); ++i) {
    const Nanoseconds step = watch.leds[i].t_ns - watch.leds[i - 1].t_ns;
    shortest = std::min(shortest, step);
    longest = std::max(longest, step);
  }
  std::printf("chase steps: %.6f to %.6f ms\n", static_cast<double>(shortest) / 1e6,
              static_cast<double>(longest) / 1e6);
  EXPECT_GT(shortest, 100 * sim::kMillisecond);
  EXPECT_LE(longest, 125 * sim::kMillisecond);
}

}  // namespace
}  // namespace potlamp::test
