#include "sim/image/semihosting.h"

namespace potlamp::sim::image {

namespace {
constexpr std::uint32_t kSysExit = 0x18;
constexpr std::uint32_t kSysExitExtended = 0x20;
constexpr std::uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit
}  // namespace

SemihostingResult semihosting_call(UnicornCore &core) {
  const std::uint32_t operation = core.reg(UC_ARM_REG_R0);
  const std::uint32_t argument = core.reg(UC_ARM_REG_R1);
  if (operation == kSysExit) {
    // 32-bit callers pass the reason itself: a normal exit is status 0, any other reason 1.
    return {argument == kApplicationExit ? 0 : 1};
  }
  if (operation == kSysExitExtended) {
    // r1 points at {reason, status}.
    std::uint32_t block[2] = {0, 1};
    if (!core.read(argument, block, sizeof block)) return {1};
    return {block[0] == kApplicationExit ? static_cast<int>(block[1]) : 1};
  }
  // Other operations are not offered: the call fails, as the convention has it, with -1 in r0.
  core.set_reg(UC_ARM_REG_R0, 0xFFFFFFFFu);
  return {};
}

}  // namespace potlamp::sim::image
