#include "sim/scenario/quoted_text.h"

#include "sim/engine/hex_digit.h"

namespace potlamp::sim {
namespace {

// Outside printable ASCII: control characters, DEL, and the bytes above it (8-bit C1 controls
// drive some terminals too).
bool unprintable(unsigned char byte) {
  return byte < 0x20 || byte >= 0x7f;
}

void append_hex_escape(std::string &out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Reads the byte or escape at text[i] into `out`; returns the index after it.
std::size_t read_escape(std::string_view text, std::size_t i, std::string &out) {
  const char c = i + 1 < text.size() ? text[i + 1] : '\0';
  if (text[i] != '\\' || i + 1 >= text.size()) {
    out.push_back(text[i]);
    return i + 1;
  }
  if (c == '"' || c == '\\') {
    out.push_back(c);
    return i + 2;
  }
  if (c == 't') {
    out.push_back('\t');
    return i + 2;
  }
  if (c == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
    out.push_back(static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
    return i + 4;
  }
  // Kept as written, so that regular expressions such as \( and \d read as usual.
  out.push_back('\\');
  return i + 1;
}

}  // namespace

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) i = read_escape(text, i, out);
  return out;
}

std::optional<std::string> unquote(std::string_view word, std::string *error) {
  if (word.size() < 2 || word.front() != '"') {
    *error = "expected a text in double quotes, e.g. \"Semaphore Created\"";
    return std::nullopt;
  }
  std::string text;
  std::size_t i = 1;
  while (i < word.size() && word[i] != '"') {
    if (word[i] == '\\' && i + 1 == word.size()) {
      i = word.size();  // a backslash at the end escapes nothing: the closing quote is missing
      break;
    }
    i = read_escape(word, i, text);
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
  std::string out = "'" + printable(text.substr(0, kMaxShown));
  if (text.size() > kMaxShown) out += "...";
  return out + "'";
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const char next = i + 1 < text.size() ? text[i + 1] : '"';
    const bool plain_next =
        next >= 0x20 && next < 0x7f && next != '"' && next != '\\' && next != 't' && next != 'x';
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
