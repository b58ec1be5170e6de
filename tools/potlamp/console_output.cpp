#include <cstdio>

#include "console_output.h"

namespace potlamp::tool {

ConsoleOutput::ConsoleOutput(bool flush_each_byte) : flush_each_byte_(flush_each_byte) {
  if (!flush_each_byte_) {
    // Fast runs write megabytes; a large buffer keeps the write calls few.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  }
}

void ConsoleOutput::console_byte(sim::Nanoseconds, std::uint8_t byte) {
  std::putc(byte, stdout);
  if (flush_each_byte_) std::fflush(stdout);
}

}  // namespace potlamp::tool
