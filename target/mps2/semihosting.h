// ARM semihosting calls that the emulator serves (QEMU with -semihosting-config enable=on).
#pragma once

namespace potlamp::mps2 {

// SYS_EXIT: ends the emulator; its exit status is 0 for success and 1 otherwise.
[[noreturn]] void semihosting_exit(bool success);

}  // namespace potlamp::mps2
