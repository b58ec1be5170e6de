/*
 * Splits the client's byte stream into packets and builds and decodes what goes inside them.
 * `PacketReader` is fed one byte at a time and keeps its state between calls, so a packet may
 * arrive in pieces of any size. The payload it collects is still escaped, and undoing that is left
 * to `unescape`. The remaining functions are stateless: `frame` wraps a reply, and the hex helpers
 * convert between bytes, digits and numbers.
 */
#include "sim/image/gdb_packets.h"

#include "sim/engine/hex_digit.h"

namespace potlamp::sim::image::gdb {

namespace {

using potlamp::sim::hex_digit;

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

PacketReader::Event PacketReader::feed(char c) {
  switch (state_) {
    case State::idle:
      if (c == '$') {
        payload_.clear();
        oversized_ = false;
        sum_ = 0;
        state_ = State::payload;
      } else if (c == '\x03') {
        return Event::interrupt;
      } else if (c == '+') {
        return Event::ack;
      } else if (c == '-') {
        return Event::nack;
      }
      return Event::none;
    // Only '#' and '$' are special inside a packet; 0x03, '+' and '-' are data here, not events.
    case State::payload:
      if (c == '#') {
        state_ = State::checksum_high;
      } else if (c == '$') {  // a new packet before this one ended: the client started over
        payload_.clear();
        oversized_ = false;
        sum_ = 0;
      } else {
        // The sum is taken modulo 256 over the bytes as received, escapes included. It goes on for
        // bytes that no longer fit, so the checksum of an oversized packet can still be verified.
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<unsigned char>(c));
        if (payload_.size() < kMaxPayload) {
          payload_.push_back(c);
        } else {
          oversized_ = true;
        }
      }
      return Event::none;
    case State::checksum_high: {
      const int digit = hex_digit(c);
      if (digit < 0) {
        state_ = State::idle;
        return Event::bad_checksum;
      }
      expected_ = static_cast<std::uint8_t>(digit << 4);
      state_ = State::checksum_low;
      return Event::none;
    }
    case State::checksum_low: {
      state_ = State::idle;
      const int digit = hex_digit(c);
      // The checksum is judged before the size, so a damaged packet is reported as bad even if it
      // was also too long.
      if (digit < 0 || static_cast<std::uint8_t>(expected_ | digit) != sum_) return Event::bad_checksum;
      if (oversized_) {
        payload_.clear();
        return Event::oversized;
      }
      return Event::packet;
    }
  }
  return Event::none;
}

std::uint8_t checksum(std::string_view payload) {
  std::uint8_t sum = 0;
  for (char c : payload) sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

std::string frame(std::string_view payload) {
  std::string escaped;
  escaped.reserve(payload.size() + 4);
  for (char c : payload) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      escaped.push_back('}');
      escaped.push_back(static_cast<char>(c ^ 0x20));
    } else {
      escaped.push_back(c);
    }
  }
  // Summed after escaping, because the receiver adds up the bytes it sees. A payload of "#"
  // becomes '}' and 0x03, whose sum is 0x80, and the packet ends in "#80".
  const std::uint8_t sum = checksum(escaped);
  std::string out;
  out.reserve(escaped.size() + 4);
  out.push_back('$');
  out += escaped;
  out.push_back('#');
  out.push_back(kDigits[sum >> 4]);
  out.push_back(kDigits[sum & 0xF]);
  return out;
}

bool unescape(std::string_view data, std::string *out) {
  out->clear();
  out->reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '}') {
      out->push_back(data[i]);
      continue;
    }
    // An escape as the very last byte has nothing to apply to. `out` then still holds the bytes
    // decoded so far.
    if (++i == data.size()) return false;
    out->push_back(static_cast<char>(data[i] ^ 0x20));
  }
  return true;
}

std::string to_hex(const void *data, std::size_t bytes) {
  const auto *p = static_cast<const unsigned char *>(data);
  std::string out;
  out.reserve(bytes * 2);
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0xF]);
  }
  return out;
}

std::string to_hex(std::string_view text) {
  return to_hex(text.data(), text.size());
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

std::optional<std::uint64_t> parse_hex(std::string_view text) {
  // Sixteen digits fill 64 bits exactly, so the shifts below never push a digit out. Leading zeros
  // count towards the limit.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace potlamp::sim::image::gdb
