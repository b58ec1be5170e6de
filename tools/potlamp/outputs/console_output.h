// Standard output: exactly the bytes the console UART sends, as they are sent. A write that
// fails ends the run (see run_signals.h) and nothing more is written.
#pragma once

#include <cstdint>

#include "sim/board/board.h"

namespace potlamp::tool {

class ConsoleOutput : public sim::Observer {
 public:
  // `flush_each_byte`: for paced runs, where a reader watches the console live.
  explicit ConsoleOutput(bool flush_each_byte);
  void console_byte(sim::Nanoseconds t_ns, std::uint8_t byte) override;

  // Flushes what is buffered. Returns 2 when a write failed, said on standard error, else 0: a
  // closed pipe (the reader went away, as `potlamp | head` does) ends the run quietly.
  int finish();

 private:
  void check(int result);

  bool flush_each_byte_;
  int failed_errno_ = 0;
};

}  // namespace potlamp::tool
