// QEMU's mps2-an386 as the conformance image uses it: a 25 MHz core and peripheral clock, the
// console on the CMSDK APB UART0 at 115200 baud, and the kernel's start-up settings, chosen as
// the TWR-K64F120M's so that the conformance program prints the same lines on both boards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mqx.h"

namespace potlamp::mps2 {

inline constexpr std::uint32_t kCoreClockHz = 25'000'000;
inline constexpr std::uint32_t kPeripheralClockHz = 25'000'000;

inline constexpr std::uint32_t kConsoleUartBase = 0x40004000u;  // CMSDK APB UART0
inline constexpr std::uint32_t kConsoleBaudRate = 115'200;

inline constexpr _mqx_uint kProcessorNumber = 1;
inline constexpr _mqx_uint kInterruptStackSize = 1024;
inline constexpr _mqx_uint kHardwareInterruptLevelMax = 2;
inline constexpr _mqx_uint kMaxMessagePools = 2;
inline constexpr _mqx_uint kMaxMessageQueues = 16;
inline constexpr _mqx_uint kTickFrequency = 200;
inline constexpr const char *kConsoleChannel = "ttyb:";
inline constexpr std::uint32_t kConsoleOpenMode = IO_SERIAL_XON_XOFF | IO_SERIAL_TRANSLATION | IO_SERIAL_ECHO;
// 248 KB of the 256 KB of RAM the image uses, as on the TWR-K64F120M.
inline constexpr std::size_t kKernelPoolBytes = 248 * 1024;

}  // namespace potlamp::mps2
