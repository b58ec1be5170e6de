// Test support for the board image in image mode: where the board build put it, and a skip
// when it is not there (CI builds the board first; a host-only build skips these tests).
#pragma once

#include <unistd.h>

#include <string>

namespace potlamp::test {

inline const std::string kBoardImage = std::string(POTLAMP_BOARD_BUILD_DIR) + "/potlamp.elf";
inline const std::string kConformanceImage = std::string(POTLAMP_BOARD_BUILD_DIR) + "/conformance_k64.elf";

inline bool readable(const std::string &path) {
  return access(path.c_str(), R_OK) == 0;
}

}  // namespace potlamp::test

#define SKIP_WITHOUT(path)                                                                          \
  do {                                                                                              \
    if (!::potlamp::test::readable(path))                                                           \
      GTEST_SKIP() << "no " << (path) << " (cmake --preset board && cmake --build --preset board)"; \
  } while (0)
