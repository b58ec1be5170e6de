// The board's console: what UART1 sends, as the terminal on the other end of the cable gets it.
// Every character is recorded with the time it finished (unless history is off) and reported to
// the observers, each character and each line ended by its line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace potlamp::sim {

// The longest line handed to the observers: a longer one goes in pieces of this many bytes, so
// that an image that never sends a line feed does not grow the line without bound. No expected
// text is longer (a scenario line holds at most 64 KiB).
inline constexpr std::size_t kMaxConsoleLine = 64 * 1024;

class Console {
 public:
  void received(Nanoseconds t, std::uint8_t byte);
  const std::vector<ConsoleByte> &bytes() const { return bytes_; }
  // Whether bytes() records the characters (observers see them either way); on after reset().
  void keep_bytes(bool keep);
  void reset();

 private:
  std::vector<ConsoleByte> bytes_;
  bool keep_bytes_ = true;
  std::string line_;  // the line being sent, for console_line
};

Console &serial_console();

}  // namespace potlamp::sim
