// Start-up: the whole transcript, the LEDs after set-up, and the LED chase.
#include <gtest/gtest.h>

#include "app/transcript.h"
#include "support/trace.h"

namespace potlamp::test {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(Startup, TranscriptIsExactlyTheStartupTextsInOrder) {
  // The second periodic report comes about a second after the first; stop before it.
  const PotlampRun run = run_potlamp({"--for", "800ms"});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  EXPECT_EQ(run.program.out, kStartup);
}

TEST(Startup, AllFourLedsLightAtSetUpBeforeTheFirstChaseStep) {
  const PotlampRun run = run_potlamp({"--for", "1s"});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  const auto leds = run.leds();
  ASSERT_GE(leds.size(), 5u);
  // Set-up order is creation order; every LED lights as its pin becomes a GPIO output.
  const char *setup_order[] = {"green", "red", "orange", "blue"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(leds[i].led, setup_order[i]);
    EXPECT_TRUE(leds[i].lit) << leds[i].led;
  }
  EXPECT_EQ(leds[4].led, "red");
  EXPECT_FALSE(leds[4].lit);
  EXPECT_GT(leds[4].t_ns, leds[3].t_ns);

  // Each LED's line precedes main_task's line about it; all set-ups end before the first step.
  std::uint64_t blue_created = 0;
  for (const auto &line : run.lines()) {
    if (line.text == " blue_led_task created!!") blue_created = line.t_ns;
  }
  EXPECT_LT(leds[3].t_ns, blue_created);
}

TEST(Startup, ChaseInvertsRedGreenBlueOrangeEachStepJustOver100ms) {
  const PotlampRun run = run_potlamp({"--for", "10s"});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  auto leds = run.leds();
  ASSERT_GT(leds.size(), 4u);
  leds.erase(leds.begin(), leds.begin() + 4);  // the set-up
  const auto lines = run.lines();

  const char *order[] = {"red", "green", "blue", "orange"};
  bool lit[4] = {true, true, true, true};
  int quiet_steps = 0;
  for (std::size_t i = 0; i < leds.size(); ++i) {
    ASSERT_EQ(leds[i].led, order[i % 4]) << "step " << i;
    lit[i % 4] = !lit[i % 4];
    ASSERT_EQ(leds[i].lit, lit[i % 4]) << "step " << i;
    if (i == 0) continue;
    // A step that overlaps console output may wait for the printing task; the others are exact.
    const std::uint64_t from = leds[i - 1].t_ns;
    const std::uint64_t to = leds[i].t_ns;
    bool printing = false;
    for (const auto &line : lines) printing = printing || (line.t_ns > from && line.t_ns <= to);
    if (printing) continue;
    ++quiet_steps;
    EXPECT_GT(to - from, 100 * kMs) << "step " << i;
    EXPECT_LE(to - from, 105 * kMs) << "step " << i;
  }
  EXPECT_GE(leds.size(), 90u);  // about 9.5 steps a second
  EXPECT_GE(quiet_steps, 60);
}

}  // namespace
}  // namespace potlamp::test
