// Semihosting on M-profile cores: bkpt 0xAB with the operation in r0 and its argument in r1.
#include "semihosting.h"

#include <cstdint>

namespace {
constexpr std::uint32_t kSysExit = 0x18;
constexpr std::uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit: status 0
constexpr std::uint32_t kRunTimeError = 0x20023;     // ADP_Stopped_RunTimeErrorUnknown: status 1
}  // namespace

namespace potlamp::target {

void semihosting_exit(bool success) {
  register std::uint32_t operation __asm("r0") = kSysExit;
  register std::uint32_t reason __asm("r1") = success ? kApplicationExit : kRunTimeError;
  __asm volatile("bkpt 0xAB" : : "r"(operation), "r"(reason) : "memory");
  for (;;) __asm volatile("wfi");  // the emulator does not come back from SYS_EXIT
}

}  // namespace potlamp::target
