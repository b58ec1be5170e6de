// Semihosting calls that an emulator serves (QEMU with -semihosting-config enable=on, potlamp
// --image): both board images end a test program's run this way.
#pragma once

namespace potlamp::target {

// SYS_EXIT: ends the emulator; its exit status is 0 for success and 1 otherwise.
[[noreturn]] void semihosting_exit(bool success);

}  // namespace potlamp::target
