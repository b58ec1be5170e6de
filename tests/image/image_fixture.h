// Runs a test image on the board in this process and tells how it ended.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/board/board.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_processor.h"

namespace potlamp::test {

inline std::string test_program(const std::string &name) {
  return std::string(IMAGE_TEST_PROGRAMS) + "/" + name + ".elf";
}

struct ImageRun {
  std::optional<int> exit_status;
  bool locked_up = false;
  std::string report;
};

// Boots the test image `name` on a fresh board and runs it for up to `limit`.
inline ImageRun run_test_program(const std::string &name, sim::Nanoseconds limit = sim::kSecond) {
  std::string error;
  const auto image = sim::image::ElfImage::read(test_program(name), &error);
  EXPECT_TRUE(image.has_value()) << error;
  if (!image) return {};
  sim::Board &board = sim::Board::instance();
  board.reset();
  sim::image::ImageProcessor core(*image);
  board.boot(core);
  board.run_until(limit);
  ImageRun run{core.exit_status(), core.lockup().has_value(), core.stop_report()};
  board.reset();
  return run;
}

}  // namespace potlamp::test
