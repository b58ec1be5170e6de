// The console kept for the JUnit report's <system-out>. A run of days prints megabytes, which CI
// viewers show badly and memory need not hold: past 4 MiB only the first 1 MiB and the last 3 MiB
// are kept (the end is where a failure is), with a line saying how much was left out between.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board/board.h"

namespace potlamp::tool {

class KeptConsole : public sim::Observer {
 public:
  static constexpr std::size_t kHeadBytes = 1 << 20;
  static constexpr std::size_t kTailBytes = 3 << 20;

  void console_byte(sim::Nanoseconds t, std::uint8_t byte) override;

  // The console as kept, the gap (if any) said in a line of its own.
  std::string text() const;

 private:
  std::string head_;
  std::string tail_;  // holds up to twice kTailBytes, so that cutting it costs once per kTailBytes
  std::uint64_t dropped_ = 0;
};

}  // namespace potlamp::tool
