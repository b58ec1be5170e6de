// The board build's own image, run in image mode, prints what the host build prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

TEST(BoardImage, PrintsTheHostBuildsConsoleBytes) {
  const std::string elf = std::string(POTLAMP_BOARD_BUILD_DIR) + "/potlamp.elf";
  if (!std::filesystem::exists(elf)) GTEST_SKIP() << "no board build: " << elf;
  const ProgramResult image = run_program(POTLAMP_BIN, {"--image", elf, "--for", "3s", "--pot", "2.5V"});
  const ProgramResult host = run_program(POTLAMP_BIN, {"--for", "3s", "--pot", "2.5V"});
  ASSERT_EQ(image.exit_code, 0) << image.err;
  ASSERT_EQ(host.exit_code, 0) << host.err;
  EXPECT_GT(host.out.size(), 1000u);
  EXPECT_EQ(image.out, host.out);
}

}  // namespace
}  // namespace potlamp::test
