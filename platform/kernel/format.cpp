// Formatted output: the standard printf conversions, written straight to a file's device in
// small chunks (no heap, no buffer limit on the length of the result). %n is left out: a format
// that writes to memory is an attack surface and no firmware text needs it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "float_digits.h"
#include "kernel_data.h"

namespace {

// Collects characters in a 64-byte buffer and hands them to the device in chunks, so a longer text
// reaches it in several writes. There is no flushing destructor: whoever creates a Sink must call
// flush() at the end or lose the tail.
class Sink {
 public:
  explicit Sink(MQX_FILE_PTR fd) : fd_(fd) {}
  void put(char c) {
    buffer_[used_++] = c;
    ++count_;
    // Flushing as soon as the buffer fills keeps used_ below 64 on entry to put, so the store
    // above needs no bounds check.
    if (used_ == sizeof buffer_) flush();
  }
  void repeat(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  void flush() {
    // The result of the write is not looked at; count_ tells how many characters were produced,
    // not how many the device took.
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

// What one '%' specification asks for, before its letter is known. Each specification starts from
// a fresh one, so no flag carries over to the next.
struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  // Negative means "not given", which differs from 0: %f then takes 6 places, and %d of zero still
  // prints its digit.
  int precision = -1;
};

// Lays out a finished body as spaces, prefix, zeros, digits, spaces. Precision is a minimum digit
// count here: -42 with "%6.4d" has two zeros and a body of 5, giving " -0042". Callers whose body
// is not a number must clear precision first.
void emit(Sink &out, const Conversion &conv, const char *prefix, const char *digits, int digit_count) {
  int prefix_len = static_cast<int>(std::strlen(prefix));
  int zeros = conv.precision > digit_count ? conv.precision - digit_count : 0;
  int body = prefix_len + zeros + digit_count;
  int pad = conv.width > body ? conv.width - body : 0;
  // A given precision or '-' switches the '0' flag off. Without them "%05d" of -42 puts the
  // padding after the sign: "-0042".
  bool zero_pad = conv.zero && !conv.left && conv.precision < 0;
  if (!conv.left && !zero_pad) out.repeat(' ', pad);
  for (int i = 0; i < prefix_len; ++i) out.put(prefix[i]);
  if (zero_pad) out.repeat('0', pad);
  out.repeat('0', zeros);
  for (int i = 0; i < digit_count; ++i) out.put(digits[i]);
  if (conv.left) out.repeat(' ', pad);
}

// The length rank (0 int, 1 long, 2 long long) of an integer type of `bytes` bytes.
constexpr int size_rank(std::size_t bytes) {
  // Compares with this processor's own types, because va_arg must read exactly the width that was
  // passed. Where long and int are both 4 bytes, a 4-byte size_t ranks 0 and an 8-byte intmax_t
  // ranks 2.
  return bytes > sizeof(long) ? 2 : bytes > sizeof(int) ? 1 : 0;
}

// Converts by repeated division, which yields the lowest digit first, then reverses the digits for
// emit. The sign or base mark comes in as `prefix`, so the value is always a magnitude.
void emit_unsigned(Sink &out, const Conversion &conv, unsigned long long value, unsigned base, bool upper,
                   const char *prefix) {
  // Base 8 is the longest case: a 64-bit value needs 22 digits.
  char digits[24];
  int n = 0;
  const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Zero with an explicit precision of 0 has no digits at all; only prefix and padding remain.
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

// Writes `prefix` (sign, "0x"), then the body that `render(put)` produces, padded to the width:
// zeros go between the prefix and the body, spaces outside. The body is rendered twice, once to
// count it, so that no buffer has to hold a long number.
template <typename Render>
void emit_padded(Sink &out, const Conversion &conv, const char *prefix, Render render) {
  int body = static_cast<int>(std::strlen(prefix));
  // Counting pass. `render` must produce the same characters on both calls, or the padding will
  // not fit the body; it is generic because the two `put` callables have different types.
  render([&body](char) { ++body; });
  const int pad = conv.width > body ? conv.width - body : 0;
  if (!conv.left && !conv.zero) out.repeat(' ', pad);
  for (const char *c = prefix; *c != '\0'; ++c) out.put(*c);
  if (!conv.left && conv.zero) out.repeat('0', pad);
  render([&out](char c) { out.put(c); });
  if (conv.left) out.repeat(' ', pad);
}

// The last of places first..last (counting down) that must be printed: with `strip`, trailing
// zeros are dropped (%g without '#').
int last_printed_place(const potlamp::kernel::FloatDigits &d, int first, int last, bool strip) {
  // Stripping stops at `first`, so zeros before the point survive. For 1.5 under %g, `last` climbs
  // from -5 to -1 and "1.5" is printed.
  if (!strip) return last;
  while (last < first && potlamp::kernel::digit_at(d, last) == '0') ++last;
  return last;
}

template <typename Put>
void render_fixed(Put put, const potlamp::kernel::FloatDigits &d, int precision, bool point, bool strip) {
  // Starts at the units place at the latest, so 0.05 (exponent -2) still gets its leading "0";
  // digit_at supplies '0' for places outside the digits.
  for (int place = d.exponent > 0 && d.count > 0 ? d.exponent : 0; place >= 0; --place)
    put(potlamp::kernel::digit_at(d, place));
  const int last = last_printed_place(d, 0, -precision, strip);
  if (last < 0 || point) put('.');
  for (int place = -1; place >= last; --place) put(potlamp::kernel::digit_at(d, place));
}

template <typename Put>
void render_exponent(Put put, const potlamp::kernel::FloatDigits &d, int precision, bool point, bool strip,
                     bool upper) {
  const int exponent = d.count > 0 ? d.exponent : 0;
  put(potlamp::kernel::digit_at(d, exponent));
  const int last = last_printed_place(d, exponent, exponent - precision, strip);
  if (last < exponent || point) put('.');
  for (int place = exponent - 1; place >= last; --place) put(potlamp::kernel::digit_at(d, place));
  put(upper ? 'E' : 'e');
  put(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits and a third only when needed. Three are enough, as a
  // double's decimal exponent stays within -324 to 308.
  if (magnitude >= 100) put(static_cast<char>('0' + magnitude / 100));
  put(static_cast<char>('0' + magnitude / 10 % 10));
  put(static_cast<char>('0' + magnitude % 10));
}

// %a: the binary value exactly, in hexadecimal (rounded half up when a precision cuts it).
template <typename Put>
void render_hex(Put put, std::uint64_t bits, int precision, bool point, bool upper) {
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  // Normal numbers have an implied leading 1. Subnormals and zero have a stored exponent of 0 and
  // lead with 0; subnormals use the fixed exponent -1022.
  unsigned lead = biased != 0 ? 1 : 0;
  const int exponent = biased != 0 ? biased - 1023 : (mantissa != 0 ? -1022 : 0);
  int digits = 13;
  if (precision >= 0 && precision < 13) {
    const int shift = 4 * (13 - precision);
    // Adds half of the last kept digit before cutting. A carry out of the 52 bits goes into the
    // lead digit and the exponent stays: 1.5 with "%.0a" becomes "0x2p+0".
    mantissa += std::uint64_t{1} << (shift - 1);
    if (mantissa >> 52) {
      ++lead;
      mantissa &= (std::uint64_t{1} << 52) - 1;
    }
    mantissa >>= shift;
    digits = precision;
  } else if (precision < 0) {  // as many digits as the value needs
    while (digits > 0 && (mantissa & 0xF) == 0) {
      mantissa >>= 4;
      --digits;
    }
  }
  const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  put(alphabet[lead]);
  if (digits > 0 || precision > 0 || point) put('.');
  for (int i = digits - 1; i >= 0; --i) put(alphabet[(mantissa >> (4 * i)) & 0xF]);
  // The mantissa holds only 13 hex digits; a larger precision is filled up with zeros.
  for (int i = digits; i < precision; ++i) put('0');
  put(upper ? 'P' : 'p');
  put(exponent < 0 ? '-' : '+');
  char decimal[8];
  int n = 0;
  // The n == 0 test makes an exponent of zero print one digit.
  for (unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent); n == 0 || e != 0; e /= 10)
    decimal[n++] = static_cast<char>('0' + e % 10);
  while (n > 0) put(decimal[--n]);
}

// %f %e %g %a and their capitals. Out of line, so that a print without them keeps a small frame
// on the board's small task stacks.
[[gnu::noinline]] void emit_float(Sink &out, Conversion conv, double value, char letter) {
  const bool upper = letter >= 'A' && letter <= 'Z';
  const char kind = static_cast<char>(upper ? letter - 'A' + 'a' : letter);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Taken from the sign bit rather than by comparison, so that -0.0 and a NaN with its sign bit
  // set also show '-'.
  const bool negative = (bits >> 63) != 0;
  // Room for a sign, "0x" and the terminator. Zero-filled, so it is a valid string at whatever
  // length it ends up.
  char prefix[4] = {};
  int prefix_length = 0;
  if (negative || conv.plus || conv.space) prefix[prefix_length++] = negative ? '-' : conv.plus ? '+' : ' ';
  if (((bits >> 52) & 0x7FF) == 0x7FF) {  // infinity or NaN: no zero padding
    const bool nan = (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
    const char *text = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    conv.zero = false;
    emit_padded(out, conv, prefix, [text](auto put) {
      for (const char *c = text; *c != '\0'; ++c) put(*c);
    });
    return;
  }
  const bool point = conv.alternate;
  if (kind == 'a') {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = upper ? 'X' : 'x';
    emit_padded(out, conv, prefix, [&](auto put) { render_hex(put, bits, conv.precision, point, upper); });
    return;
  }
  int precision = conv.precision < 0 ? 6 : conv.precision;
  const double magnitude = negative ? -value : value;
  potlamp::kernel::FloatDigits d = potlamp::kernel::float_digits(magnitude);
  bool fixed = kind == 'f';
  bool strip = false;
  if (kind == 'g') {
    // %g: the style by the exponent that the value has once rounded to its precision.
    const int significant = precision == 0 ? 1 : precision;
    // Rounds a copy, because d must be rounded only once, from its full digits, further down.
    // Example: 999999.5 to 6 digits carries to exponent 6, which is no longer below 6, so %g
    // prints "1e+06" and not "1000000".
    potlamp::kernel::FloatDigits rounded = d;
    potlamp::kernel::round_digits(rounded, significant, magnitude);
    const int exponent = rounded.count > 0 ? rounded.exponent : 0;
    fixed = exponent < significant && exponent >= -4;
    precision = fixed ? significant - 1 - exponent : significant - 1;
    strip = !conv.alternate;
  }
  if (fixed) {
    // Keeps the digits down to place 10^-precision. 1234.5678 with "%.2f" keeps 3 + 1 + 2 = 6
    // digits, giving 1234.57. For 0.006 the count is 0, and round_digits carries it up to 0.01.
    potlamp::kernel::round_digits(d, d.exponent + 1 + precision, magnitude);
    emit_padded(out, conv, prefix, [&](auto put) { render_fixed(put, d, precision, point, strip); });
  } else {
    potlamp::kernel::round_digits(d, precision + 1, magnitude);
    emit_padded(out, conv, prefix,
                [&](auto put) { render_exponent(put, d, precision, point, strip, upper); });
  }
}

}  // namespace

extern "C" {

// Walks the format once, parsing flags, width, precision, length and letter in that order.
// Arguments are taken from `args` as they are met, a '*' width or precision before the value
// itself, so types must match the format exactly.
int32_t _io_vfprintf(MQX_FILE_PTR fd, const char *format, va_list args) {
  Sink out(fd);
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    Conversion conv;
    for (++p;; ++p) {
      if (*p == '-')
        conv.left = true;
      else if (*p == '0')
        conv.zero = true;
      else if (*p == '+')
        conv.plus = true;
      else if (*p == ' ')
        conv.space = true;
      else if (*p == '#')
        conv.alternate = true;
      else
        break;
    }
    if (*p == '*') {
      conv.width = va_arg(args, int);
      // A negative '*' width means left-justified in its absolute value.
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
      // A '.' without a number counts as precision 0. A negative '*' precision stays negative and
      // so acts as if none was given.
      conv.precision = 0;
      if (*p == '*') {
        conv.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv.precision = conv.precision * 10 + (*p++ - '0');
      }
    }
    // -2 hh, -1 h, 1 l, 2 ll; z, t and j by the size of their type on this processor.
    int longs = 0;
    bool long_double = false;
    for (;; ++p) {
      if (*p == 'l')
        ++longs;
      else if (*p == 'h')
        longs = longs == -1 ? -2 : -1;
      else if (*p == 'z')
        longs = size_rank(sizeof(std::size_t));
      else if (*p == 't')
        longs = size_rank(sizeof(std::ptrdiff_t));
      else if (*p == 'j')
        longs = size_rank(sizeof(std::intmax_t));
      else if (*p == 'L')
        long_double = true;
      else
        break;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        long long v = longs >= 2   ? va_arg(args, long long)
                      : longs == 1 ? va_arg(args, long)
                                   : va_arg(args, int);
        // Cuts the value back to the type named by the length: 65535 with "%hd" prints -1.
        if (longs == -1) v = static_cast<short>(v);  // the argument came promoted to int
        if (longs == -2) v = static_cast<signed char>(v);
        // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude
        // no signed type of that width can hold.
        unsigned long long magnitude =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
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
        // emit would take precision as a digit count: "%.5s" of "ab" would come out as "000ab".
        // Here it has already done its work as a limit on n.
        conv.precision = -1;
        conv.zero = false;
        emit(out, conv, "", s, n);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const double v = long_double ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
        emit_float(out, conv, v, *p);
        break;
      }
      case '%':
        out.put('%');
        break;
      case '\0':
        // Steps back so that the loop's own ++p lands on the terminator and ends the loop instead
        // of passing it.
        --p;  // a lone '%' at the end prints nothing
        break;
      // Only '%' and the letter appear; flags, width and precision are dropped. No argument is
      // consumed for the letter, so one passed for it would go to the next conversion.
      default:  // an unknown conversion is printed as it stands
        out.put('%');
        out.put(*p);
        break;
    }
  }
  // Sends the last part-filled chunk, which put has not written.
  out.flush();
  return out.count();
}

int32_t _io_vprintf(const char *format, va_list args) {
  // The handle is the active task's own standard output, or the kernel default while no task is
  // active.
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
