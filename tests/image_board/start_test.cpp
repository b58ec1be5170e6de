// The two builds start the same: the host build's kernel starts where the image's start-up code
// hands over, so the first tick, the first console line and the chase's first steps come at the
// same virtual times in both, apart by no more than the image's code time.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "cpu/cortex_m4_registers.h"
#include "image_board/board_image.h"
#include "sim/board/board.h"
#include "sim/board/image_timing.h"
#include "sim/engine/machine.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_processor.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;

struct Start final : sim::Observer {
  bool watches_registers() const override { return true; }
  bool watches_processor() const override { return true; }
  void register_write(Nanoseconds t, std::uint32_t address, std::uint32_t value, unsigned) override {
    if (address == cortex_m4::SYST_CSR && (value & cortex_m4::SYST_CSR_ENABLE) && !systick_on) systick_on = t;
  }
  void interrupt(Nanoseconds t, unsigned exception, bool active) override {
    if (exception == cortex_m4::EXC_SYSTICK && active && !first_tick) first_tick = t;
  }
  void console_line(Nanoseconds t, std::string_view) override {
    if (!first_line) first_line = t;
  }
  void led(Nanoseconds t, sim::Led led, bool lit) override { leds.push_back({t, led, lit}); }

  std::optional<Nanoseconds> systick_on, first_tick, first_line;
  std::vector<sim::LedChange> leds;
};

// The first second of one build.
Start first_second(const sim::image::ElfImage *image) {
  sim::Board &board = sim::Board::instance();
  sim::Machine::instance().set_reset_state(image != nullptr ? sim::ResetState::power_on
                                                            : sim::ResetState::after_startup);
  board.reset();
  Start start;
  board.add_observer(&start);
  std::optional<sim::image::ImageProcessor> core;
  if (image != nullptr) {
    core.emplace(*image);
    board.boot(*core);
  } else {
    board.boot();
  }
  board.run_until(sim::kSecond);
  sim::Machine::instance().set_reset_state(sim::ResetState::after_startup);
  board.reset();
  return start;
}

void expect_near(const char *what, Nanoseconds host, Nanoseconds image) {
  const Nanoseconds apart = host > image ? host - image : image - host;
  std::printf("%s: host build %.6f ms, image %.6f ms\n", what, static_cast<double>(host) / 1e6,
              static_cast<double>(image) / 1e6);
  EXPECT_LE(apart, sim::kCodeTimeNs) << what << ": host " << host << " ns, image " << image << " ns";
}

TEST(Start, TheFirstTickLineAndChaseStepsComeAtTheSameTimesInBothBuilds) {
  SKIP_WITHOUT(kBoardImage);
  std::string error;
  const auto image = sim::image::ElfImage::read(kBoardImage, &error);
  ASSERT_TRUE(image) << error;
  const Start on_image = first_second(&*image);
  const Start on_host = first_second(nullptr);

  ASSERT_TRUE(on_image.systick_on && on_host.systick_on);
  // The hand-over is the image's own: a start-up or kernel start that changed shows here first
  // (a few instructions more or less move it by nanoseconds; the figure follows the image's).
  const Nanoseconds off = *on_image.systick_on > sim::kStartupHandOverNs
                              ? *on_image.systick_on - sim::kStartupHandOverNs
                              : sim::kStartupHandOverNs - *on_image.systick_on;
  EXPECT_LE(off, 2 * sim::kMicrosecond) << "the image enables SysTick at " << *on_image.systick_on
                                        << " ns: kStartupHandOverNs (sim/board/image_timing.h) should say so";
  EXPECT_EQ(*on_host.systick_on, sim::kStartupHandOverNs);
  ASSERT_TRUE(on_image.first_tick && on_host.first_tick && on_image.first_line && on_host.first_line);
  expect_near("first tick", *on_host.first_tick, *on_image.first_tick);
  expect_near("first console line", *on_host.first_line, *on_image.first_line);
  // The LEDs set up by their tasks, then the chase: the same changes in the same order.
  ASSERT_GE(on_host.leds.size(), 12u);
  ASSERT_GE(on_image.leds.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const sim::LedChange &h = on_host.leds[i];
    const sim::LedChange &m = on_image.leds[i];
    EXPECT_EQ(h.led, m.led) << "LED change " << i;
    EXPECT_EQ(h.lit, m.lit) << "LED change " << i;
    if (i == 4) expect_near("chase's first step", h.t_ns, m.t_ns);
    EXPECT_LE(h.t_ns > m.t_ns ? h.t_ns - m.t_ns : m.t_ns - h.t_ns, sim::kCodeTimeNs) << "LED change " << i;
  }
}

}  // namespace
}  // namespace potlamp::test
