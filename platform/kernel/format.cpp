// Formatted output: the standard printf conversions, written straight to a file's device in
// small chunks (no heap, no buffer limit on the length of the result).
#include <cstring>

#include "kernel_data.h"

namespace {

class Sink {
 public:
  explicit Sink(MQX_FILE_PTR fd) : fd_(fd) {}
  void put(char c) {
    buffer_[used_++] = c;
    ++count_;
    if (used_ == sizeof buffer_) flush();
  }
  void repeat(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  void flush() {
    if (used_ > 0) _io_write(fd_, buffer_, static_cast<int32_t>(used_));
    used_ = 0;
  }
  int32_t count() const { return count_; }

 private:
  MQX_FILE_PTR fd_;
  char buffer_[64];
  unsigned used_ = 0;
  int32_t count_ = 0;
};

struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  int precision = -1;
};

void emit(Sink &out, const Conversion &conv, const char *prefix, const char *digits, int digit_count) {
  int prefix_len = static_cast<int>(std::strlen(prefix));
  int zeros = conv.precision > digit_count ? conv.precision - digit_count : 0;
  int body = prefix_len + zeros + digit_count;
  int pad = conv.width > body ? conv.width - body : 0;
  bool zero_pad = conv.zero && !conv.left && conv.precision < 0;
  if (!conv.left && !zero_pad) out.repeat(' ', pad);
  for (int i = 0; i < prefix_len; ++i) out.put(prefix[i]);
  if (zero_pad) out.repeat('0', pad);
  out.repeat('0', zeros);
  for (int i = 0; i < digit_count; ++i) out.put(digits[i]);
  if (conv.left) out.repeat(' ', pad);
}

void emit_unsigned(Sink &out, const Conversion &conv, unsigned long long value, unsigned base, bool upper,
                   const char *prefix) {
  char digits[24];
  int n = 0;
  const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (value == 0 && conv.precision == 0) {
    n = 0;
  } else {
    do {
      digits[n++] = alphabet[value % base];
      value /= base;
    } while (value != 0);
  }
  char ordered[24];
  for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
  emit(out, conv, prefix, ordered, n);
}

}  // namespace

extern "C" {

int32_t _io_vfprintf(MQX_FILE_PTR fd, const char *format, va_list args) {
  Sink out(fd);
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    Conversion conv;
    for (++p;; ++p) {
      if (*p == '-') conv.left = true;
      else if (*p == '0') conv.zero = true;
      else if (*p == '+') conv.plus = true;
      else if (*p == ' ') conv.space = true;
      else if (*p == '#') conv.alternate = true;
      else break;
    }
    if (*p == '*') {
      conv.width = va_arg(args, int);
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conv.width = conv.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      conv.precision = 0;
      if (*p == '*') {
        conv.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv.precision = conv.precision * 10 + (*p++ - '0');
      }
    }
    int longs = 0;  // -2 hh, -1 h, 1 l, 2 ll/z/j
    for (;; ++p) {
      if (*p == 'l') ++longs;
      else if (*p == 'h') longs = longs == -1 ? -2 : -1;
      else if (*p == 'z' || *p == 'j' || *p == 't') longs = 2;
      else break;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        long long v = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
        if (longs == -1) v = static_cast<short>(v);  // the argument came promoted to int
        if (longs == -2) v = static_cast<signed char>(v);
        unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        const char *sign = v < 0 ? "-" : conv.plus ? "+" : conv.space ? " " : "";
        emit_unsigned(out, conv, magnitude, 10, false, sign);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long v = longs >= 2   ? va_arg(args, unsigned long long)
                               : longs == 1 ? va_arg(args, unsigned long)
                                            : va_arg(args, unsigned int);
        if (longs == -1) v = static_cast<unsigned short>(v);
        if (longs == -2) v = static_cast<unsigned char>(v);
        unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
        const char *prefix = "";
        if (conv.alternate && v != 0) prefix = *p == 'x' ? "0x" : *p == 'X' ? "0X" : *p == 'o' ? "0" : "";
        emit_unsigned(out, conv, v, base, *p == 'X', prefix);
        break;
      }
      case 'p': {
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void *));
        emit_unsigned(out, conv, v, 16, false, "0x");
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        conv.precision = -1;
        emit(out, conv, "", &c, 1);
        break;
      }
      case 's': {
        const char *s = va_arg(args, const char *);
        if (s == nullptr) s = "(null)";
        int n = 0;
        while (s[n] != '\0' && (conv.precision < 0 || n < conv.precision)) ++n;
        conv.precision = -1;
        conv.zero = false;
        emit(out, conv, "", s, n);
        break;
      }
      case '%':
        out.put('%');
        break;
      case '\0':
        --p;  // a lone '%' at the end prints nothing
        break;
      default:  // an unknown conversion is printed as it stands
        out.put('%');
        out.put(*p);
        break;
    }
  }
  out.flush();
  return out.count();
}

int32_t _io_vprintf(const char *format, va_list args) {
  return _io_vfprintf(_io_get_handle(IO_STDOUT), format, args);
}

int32_t _io_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = _io_vprintf(format, args);
  va_end(args);
  return n;
}

int32_t _io_fprintf(MQX_FILE_PTR fd, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = _io_vfprintf(fd, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
