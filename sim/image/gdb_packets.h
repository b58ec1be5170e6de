// The gdb remote protocol's framing: "$payload#xx" packets with a two-digit checksum, the '+'
// and '-' acknowledgements, and the interrupt byte (0x03, Ctrl-C). Bytes outside a packet that
// are none of those are ignored, so garbage on the line resynchronises at the next '$'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace potlamp::sim::image::gdb {

// The largest payload the server takes (offered as PacketSize in qSupported): a 'G' packet or
// gdb's memory writes fit many times over.
inline constexpr std::size_t kMaxPayload = 16 * 1024;

class PacketReader {
 public:
  enum class Event : std::uint8_t {
    none,          // nothing complete yet
    packet,        // payload() holds a packet whose checksum matched
    bad_checksum,  // a packet whose checksum did not match: the sender retransmits after '-'
    oversized,     // a packet longer than kMaxPayload: its bytes were dropped
    interrupt,     // 0x03 outside a packet
    ack,           // '+'
    nack,          // '-': the last reply should be sent again
  };

  // Takes the next byte from the client; says what it completed.
  Event feed(char c);
  const std::string &payload() const { return payload_; }

 private:
  enum class State : std::uint8_t { idle, payload, checksum_high, checksum_low };
  State state_ = State::idle;
  std::string payload_;
  bool oversized_ = false;
  std::uint8_t sum_ = 0;
  std::uint8_t expected_ = 0;
};

std::uint8_t checksum(std::string_view payload);
// "$payload#xx", with '#', '$', '}' and '*' escaped ('}' then the byte xor 0x20).
std::string frame(std::string_view payload);
// Undoes the escaping of binary data (an 'X' packet's): false if it ends inside an escape.
bool unescape(std::string_view data, std::string *out);

std::string to_hex(const void *data, std::size_t bytes);
std::string to_hex(std::string_view text);
// Bytes from pairs of hex digits: nothing for an odd length or a non-hex character.
std::optional<std::string> from_hex(std::string_view hex);
// A hex number of at most 64 bits, all of `text`; nothing when empty, too long or not hex.
std::optional<std::uint64_t> parse_hex(std::string_view text);

}  // namespace potlamp::sim::image::gdb
