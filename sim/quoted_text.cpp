/*
 * Converts between raw text and its double-quoted form, and makes text fit to show in messages.
 * unquote() undoes what quote() writes, so the two must agree on which backslashes stand for
 * themselves; printable() and shown_word() serve display only and cannot be reversed, since they
 * leave existing backslashes alone. The functions keep no state and work byte by byte, so a
 * multi-byte character is escaped as several \x sequences.
 */
#include "sim/quoted_text.h"

namespace potlamp::sim {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Outside printable ASCII: control characters, DEL, and the bytes above it (8-bit C1 controls
// drive some terminals too).
bool unprintable(unsigned char byte) { return byte < 0x20 || byte >= 0x7f; }

void append_hex_escape(std::string &out, unsigned char byte) {
  // Two digits for every byte, since unquote() reads exactly two: 0x1b becomes \x1b, from kHex[1]
  // and kHex[11].
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::optional<std::string> unquote(std::string_view word, std::string *error) {
  if (word.size() < 2 || word.front() != '"') {
    *error = "expected a text in double quotes, e.g. \"Semaphore Created\"";
    return std::nullopt;
  }
  std::string text;
  std::size_t i = 1;
  while (i < word.size() && word[i] != '"') {
    if (word[i] != '\\') {
      text.push_back(word[i++]);
      continue;
    }
    if (i + 1 >= word.size()) break;
    const char c = word[i + 1];
    if (c == '"' || c == '\\') {
      text.push_back(c);
      i += 2;
    } else if (c == 't') {
      text.push_back('\t');
      i += 2;
    } else if (c == 'x' && i + 3 < word.size() && hex_digit(word[i + 2]) >= 0 && hex_digit(word[i + 3]) >= 0) {
      // \x41 gives 4 * 16 + 1 = 65, the letter A. Without two hex digits the branch below keeps
      // the backslash.
      text.push_back(static_cast<char>(hex_digit(word[i + 2]) * 16 + hex_digit(word[i + 3])));
      i += 4;
    } else {
      // Kept as written, so that regular expressions such as \( and \d read as usual.
      text.push_back('\\');
      ++i;
    }
  }
  if (i >= word.size()) {
    *error = "missing closing quote in " + std::string(word);
    return std::nullopt;
  }
  if (i + 1 != word.size()) {
    *error = "unexpected '" + std::string(word.substr(i + 1)) + "' after the closing quote, expected a blank";
    return std::nullopt;
  }
  return text;
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unprintable(byte)) {
      append_hex_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown_word(std::string_view text) {
  constexpr std::size_t kMaxShown = 60;
  // Cut before escaping, so an escape is not split; 60 bytes can therefore show as up to 240
  // characters.
  std::string out = "'" + printable(text.substr(0, kMaxShown));
  if (text.size() > kMaxShown) out += "...";
  return out + "'";
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // At the end of the text the closing quote counts as the next character, so a final backslash
    // is doubled and cannot escape it. \d stays \d, while a backslash before t or x is doubled, or
    // unquote() would read an escape.
    const char next = i + 1 < text.size() ? text[i + 1] : '"';
    const bool plain_next = next >= 0x20 && next < 0x7f && next != '"' && next != '\\' && next != 't' && next != 'x';
    if (c == '\\' && plain_next) {
      out += c;  // read back as written (see unquote)
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (unprintable(byte)) {
      append_hex_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace potlamp::sim
