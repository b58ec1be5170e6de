/*
 * Gathers console bytes in a buffer and writes them straight to the descriptor, past stdio. The
 * first failed write is remembered: it asks the run to stop and makes later writes do nothing.
 * finish() sends what remains and turns the failure into a status.
 */
#include "outputs/console_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "run/run_signals.h"

namespace potlamp::tool {

ConsoleOutput::ConsoleOutput(bool flush_each_byte)
    : flush_each_byte_(flush_each_byte), kind_(descriptor_kind(STDOUT_FILENO)) {
  buffer_.reserve(kBufferSize);
  std::fflush(stdout);  // what the program printed before goes first
}

void ConsoleOutput::write_out() {
  if (buffer_.empty() || failed_errno_ != 0) return;
  failed_errno_ = write_fully(STDOUT_FILENO, kind_, buffer_);
  // Cleared after a failure too, so unsent bytes are dropped.
  buffer_.clear();
  if (failed_errno_ != 0) request_stop();
}

int ConsoleOutput::finish() {
  write_out();
  if (failed_errno_ == 0 || failed_errno_ == EPIPE) return 0;
  std::cerr << failure();
  return 2;
}

std::string ConsoleOutput::failure() const {
  if (failed_errno_ == 0 || failed_errno_ == EPIPE) return "";
  return std::string("potlamp: standard output: ") +
         (failed_errno_ == kStalled ? stalled_reason() : std::strerror(failed_errno_)) + "\n";
}

}  // namespace potlamp::tool
