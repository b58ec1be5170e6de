// The kernel's pool is one figure on every build: the board's link map shows the pool that the
// host's start-up record hands the kernel, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bsp.h"

namespace potlamp::test {
namespace {

const std::string kMap = std::string(POTLAMP_BOARD_BUILD_DIR) + "/potlamp.map";

// The address the map gives a linker-script symbol ("0x1fff1ff0   __kernel_pool_start = .").
std::optional<std::uint64_t> map_symbol(const std::string &map, const std::string &name) {
  std::smatch match;
  if (!std::regex_search(map, match, std::regex("0x([0-9a-f]+) +" + name + " = "))) return std::nullopt;
  return std::stoull(match[1].str(), nullptr, 16);
}

TEST(KernelPool, TheBoardsMapAndTheHostGiveTheKernelTheSamePool) {
  std::ifstream in(kMap);
  if (!in) GTEST_SKIP() << "no " << kMap << " (cmake --preset board)";
  std::stringstream text;
  text << in.rdbuf();
  const auto start = map_symbol(text.str(), "__kernel_pool_start");
  const auto end = map_symbol(text.str(), "__kernel_pool_end");
  ASSERT_TRUE(start && end) << "the map names no pool bounds";

  const auto *host_start = static_cast<const unsigned char *>(MQX_init_struct.START_OF_KERNEL_MEMORY);
  const auto *host_end = static_cast<const unsigned char *>(MQX_init_struct.END_OF_KERNEL_MEMORY);
  EXPECT_EQ(*end - *start, static_cast<std::uint64_t>(host_end - host_start));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(host_start) % 16, 0u);
  EXPECT_EQ(*start % 16, 0u);
}

}  // namespace
}  // namespace potlamp::test
