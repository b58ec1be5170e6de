/*
 * Keeps the start and the end of the console in bounded memory, and joins them on request.
 */
#include "outputs/kept_console.h"

namespace potlamp::tool {

void KeptConsole::console_byte(sim::Nanoseconds, std::uint8_t byte) {
  if (head_.size() < kHeadBytes) {
    head_ += static_cast<char>(byte);
    return;
  }
  tail_ += static_cast<char>(byte);
  if (tail_.size() == 2 * kTailBytes) {
    tail_.erase(0, kTailBytes);
    dropped_ += kTailBytes;
  }
}

std::string KeptConsole::text() const {
  if (tail_.size() <= kTailBytes && dropped_ == 0) return head_ + tail_;
  // Once bytes were dropped the tail never holds fewer than kTailBytes, so this cannot wrap. After
  // 5 MiB of console, cut is 1 MiB.
  const std::size_t cut = tail_.size() - kTailBytes;
  std::string out = head_;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "[potlamp: " + std::to_string(dropped_ + cut) + " bytes of the console left out here]\n";
  return out + tail_.substr(cut);
}

}  // namespace potlamp::tool
