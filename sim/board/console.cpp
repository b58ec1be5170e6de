/*
 * Each byte goes to the byte observers at once, then joins the pending line, which goes to the
 * line observers at a line feed or when full.
 */
#include "sim/board/console.h"

#include <string_view>

namespace potlamp::sim {

namespace {
Console the_console;
}  // namespace

Console &serial_console() {
  return the_console;
}

void Console::received(Nanoseconds t, std::uint8_t byte) {
  if (keep_bytes_) bytes_.push_back(ConsoleByte{t, byte});
  const ObserverLists &watching = observers();
  for (Observer *o : watching.console_bytes) o->console_byte(t, byte);
  if (byte == '\n') {
    std::string_view text = line_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The text is a view into line_, so line_ is cleared only after the last observer.
    for (Observer *o : watching.all) o->console_line(t, text);
    line_.clear();
  } else {
    // Byte 65,537 of a line sends the first 65,536, then starts the next piece.
    if (line_.size() == kMaxConsoleLine) {
      for (Observer *o : watching.all) o->console_line(t, line_);
      line_.clear();
    }
    line_.push_back(static_cast<char>(byte));
  }
}

void Console::keep_bytes(bool keep) {
  keep_bytes_ = keep;
  if (!keep) std::vector<ConsoleByte>().swap(bytes_);
}

void Console::reset() {
  bytes_.clear();
  keep_bytes_ = true;
  line_.clear();
}

}  // namespace potlamp::sim
