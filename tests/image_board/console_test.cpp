// The board image in image mode sends the very console bytes that the host build sends, for
// plain runs at several potentiometer settings, a scenario with bounced presses, a ramp and flow
// control, and every example scenario (which holds in both, and where --compare-host finds the
// builds agree). The two start at the same time (sim/board/image_timing.h), so only a stimulus
// within the image's code time after a read of its input, at most tens of microseconds, can
// make them differ; these stimuli keep clear of that (see the README).
#include <gtest/gtest.h>

#include <filesystem>

#include "image_board/board_image.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

ProgramResult run_potlamp(std::vector<std::string> args) {
  return run_program(POTLAMP_BIN, args, 120);
}

ProgramResult run_image(std::vector<std::string> args) {
  args.insert(args.begin(), {"--image", kBoardImage});
  return run_potlamp(args);
}

// The first differing byte, for a message that shows where two console streams part.
std::string first_difference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "identical";
  const std::size_t from = i > 40 ? i - 40 : 0;
  return "byte " + std::to_string(i) + ": host ..." + a.substr(from, 80) + "... image ..." +
         b.substr(from, 80) + "...";
}

TEST(ImageConsole, TenSecondsAtSeveralPotValuesGiveTheHostBuildsBytes) {
  SKIP_WITHOUT(kBoardImage);
  for (const char *pot : {"0mV", "1650mV", "2475mV", "3300mV", "raw=12345"}) {
    const ProgramResult host = run_potlamp({"--for", "10s", "--pot", pot});
    const ProgramResult image = run_image({"--for", "10s", "--pot", pot});
    ASSERT_EQ(host.exit_code, 0) << host.err;
    ASSERT_EQ(image.exit_code, 0) << image.err;
    EXPECT_GT(host.out.size(), 1000u) << pot;
    EXPECT_EQ(host.out, image.out) << pot << ": " << first_difference(host.out, image.out);
  }
}

// Bounced presses (one confirmed, one too short), a glitch of 2 ms, a slow ramp whose 1 mV steps
// come every 50 ms, and XOFF/XON: stimuli that change nothing within microseconds of a sample.
constexpr const char *kBusyScenario = R"(0.5s   press 600ms bounce 8 seed 42
1.5s   pin low
1.502s pin release
2.2s   press 120ms bounce 3 seed 7
2.6s   xoff
3.1s   xon
3.3s   ramp 1200mV 1300mV over 5s
4.4s   xoff
4.45s  xon
6s     press 450ms bounce 12 seed 9
9.5s   end
)";

TEST(ImageConsole, PressesWithBounceARampAndFlowControlGiveTheHostBuildsBytes) {
  SKIP_WITHOUT(kBoardImage);
  TempFile scenario(kBusyScenario);
  const ProgramResult host = run_potlamp({"--scenario", scenario.path()});
  const ProgramResult image = run_image({"--scenario", scenario.path()});
  ASSERT_EQ(host.exit_code, 0) << host.err;
  ASSERT_EQ(image.exit_code, 0) << image.err;
  // Both confirmed presses reported; the short press and the glitch did nothing.
  std::size_t reports = 0;
  for (std::size_t at = host.out.find("In Push button"); at != std::string::npos;
       at = host.out.find("In Push button", at + 1))
    ++reports;
  EXPECT_EQ(reports, 2u);
  EXPECT_EQ(host.out, image.out) << first_difference(host.out, image.out);
}

TEST(ImageConsole, EveryExampleScenarioHoldsInImageModeWithTheHostBuildsBytes) {
  SKIP_WITHOUT(kBoardImage);
  unsigned scenarios = 0;
  for (const auto &entry : std::filesystem::directory_iterator(POTLAMP_EXAMPLES)) {
    if (entry.path().extension() != ".scenario") continue;
    ++scenarios;
    const ProgramResult host = run_potlamp({"--scenario", entry.path().string()});
    const ProgramResult image = run_image({"--scenario", entry.path().string()});
    EXPECT_EQ(image.exit_code, 0) << entry.path() << "\n" << image.err;
    EXPECT_EQ(host.out, image.out) << entry.path() << ": " << first_difference(host.out, image.out);
    const ProgramResult compared = run_image({"--compare-host", "--scenario", entry.path().string()});
    EXPECT_EQ(compared.exit_code, 0) << entry.path() << "\n" << compared.err;
    EXPECT_NE(compared.err.find("the host build and the image agree to "), std::string::npos) << compared.err;
  }
  EXPECT_GT(scenarios, 0u);
}

}  // namespace
}  // namespace potlamp::test
