#include "outputs/console_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "run/run_signals.h"

namespace potlamp::tool {

ConsoleOutput::ConsoleOutput(bool flush_each_byte) : flush_each_byte_(flush_each_byte) {
  if (!flush_each_byte_) {
    // Fast runs write megabytes; a large buffer keeps the write calls few.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  }
}

void ConsoleOutput::check(int result) {
  if (result != EOF || failed_errno_ != 0) return;
  failed_errno_ = errno != 0 ? errno : EIO;
  request_stop();
}

void ConsoleOutput::console_byte(sim::Nanoseconds, std::uint8_t byte) {
  if (failed_errno_ != 0) return;
  check(putc_unlocked(byte, stdout));  // only the run's thread writes standard output
  if (flush_each_byte_) check(std::fflush(stdout));
}

int ConsoleOutput::finish() {
  if (failed_errno_ == 0) {
    errno = 0;
    check(std::fflush(stdout));
  }
  if (failed_errno_ == 0 || failed_errno_ == EPIPE) return 0;
  std::cerr << "potlamp: standard output: " << std::strerror(failed_errno_) << "\n";
  return 2;
}

}  // namespace potlamp::tool
