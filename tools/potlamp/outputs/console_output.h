// Standard output: exactly the bytes the console UART sends, as they are sent. A write that
// fails ends the run (see run_signals.h) and nothing more is written. The bytes are written
// through outputs/descriptor_write.h, so a reader that stopped reading cannot hold a stopped run.
#pragma once

#include <cstdint>
#include <string>

#include "outputs/descriptor_write.h"
#include "sim/board/board.h"

namespace potlamp::tool {

class ConsoleOutput : public sim::Observer {
 public:
  // `flush_each_byte`: for paced runs, where a reader watches the console live.
  explicit ConsoleOutput(bool flush_each_byte);
  void console_byte(sim::Nanoseconds, std::uint8_t byte) override {
    if (failed_errno_ != 0) return;
    buffer_.push_back(static_cast<char>(byte));
    if (flush_each_byte_ || buffer_.size() >= kBufferSize) write_out();
  }

  // Writes what is buffered. Returns 2 when a write failed or stalled, said on standard error,
  // else 0: a closed pipe (the reader went away, as `potlamp | head` does) ends the run quietly.
  int finish();
  // After finish(): "potlamp: standard output: <reason>\n" when a write failed, else "".
  std::string failure() const;

 private:
  // Fast runs write megabytes; a large buffer keeps the write calls few.
  static constexpr std::size_t kBufferSize = 1 << 16;
  void write_out();

  bool flush_each_byte_;
  DescriptorKind kind_;
  std::string buffer_;
  int failed_errno_ = 0;  // or kStalled
};

}  // namespace potlamp::tool
