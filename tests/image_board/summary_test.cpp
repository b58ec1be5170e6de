// --summary counts what the board showed, and the board image shows it as the host build does:
// one LED_toggle is four writes at one instant on the host and about 100 ns apart in the image,
// and both are one toggle, not four chase steps.
#include <gtest/gtest.h>

#include <sstream>

#include "image_board/board_image.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

// The summary's counts ("chase steps", "reports", "presses"), without the times and stacks.
std::string counts(const std::string &err) {
  std::istringstream lines(err);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    for (const char *figure : {"  chase steps ", "  reports ", "  presses "}) {
      if (line.starts_with(figure)) out += line + "\n";
    }
  }
  return out;
}

TEST(ImageSummary, CountsWhatTheHostBuildCounts) {
  SKIP_WITHOUT(kBoardImage);
  const TempFile busy(
      "1s press 500ms bounce 8 seed 3\n"
      "2.5s press 600ms\n"
      "4s pin low\n4.005s pin release\n"
      "6s press 450ms bounce 12 seed 9\n");
  const std::string plain = counts(run_program(POTLAMP_BIN, {"--for", "8s", "--summary", "--quiet"}).err);
  ASSERT_TRUE(plain.starts_with("  chase steps ")) << plain;
  for (const std::string &scenario : {std::string(POTLAMP_EXAMPLES) + "/presses.scenario", busy.path()}) {
    const std::vector<std::string> args = {"--scenario", scenario, "--for", "8s", "--summary", "--quiet"};
    std::vector<std::string> image_args = {"--image", kBoardImage};
    image_args.insert(image_args.end(), args.begin(), args.end());
    const ProgramResult host = run_program(POTLAMP_BIN, args, 120);
    const ProgramResult image = run_program(POTLAMP_BIN, image_args, 120);
    ASSERT_EQ(host.exit_code, 0) << host.err;
    ASSERT_EQ(image.exit_code, 0) << image.err;
    const std::string figures = counts(host.err);
    EXPECT_EQ(counts(image.err), figures) << scenario;
    // A press's toggle is no chase step: as many as in a run without presses.
    EXPECT_EQ(figures.substr(0, figures.find('\n')), plain.substr(0, plain.find('\n'))) << scenario;
  }
}

}  // namespace
}  // namespace potlamp::test
