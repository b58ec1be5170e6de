// Standard output: exactly the bytes the console UART sends, as they are sent.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace potlamp::tool {

class ConsoleOutput : public sim::Observer {
 public:
  // `flush_each_byte`: for paced runs, where a reader watches the console live.
  explicit ConsoleOutput(bool flush_each_byte);
  void console_byte(sim::Nanoseconds t_ns, std::uint8_t byte) override;

 private:
  bool flush_each_byte_;
};

}  // namespace potlamp::tool
