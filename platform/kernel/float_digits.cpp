#include "float_digits.h"

#include <bit>
#include <cstdint>

namespace potlamp::kernel {

namespace {

// 10^n for 0 <= n <= 511 by binary powers: at most nine roundings, whatever n is.
double power_of_ten(int n) {
  static constexpr double kPowers[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  double result = 1.0;
  for (int bit = 0; n != 0 && bit < 9; ++bit, n >>= 1) {
    if (n & 1) result *= kPowers[bit];
  }
  return result;
}

// magnitude x 10^shift, in steps that neither overflow nor lose a tiny value to zero.
double scaled(double magnitude, int shift) {
  while (shift > 256) {
    magnitude *= 1e256;
    shift -= 256;
  }
  while (shift < -256) {
    magnitude /= 1e256;
    shift += 256;
  }
  return shift >= 0 ? magnitude * power_of_ten(shift) : magnitude / power_of_ten(-shift);
}

constexpr std::uint64_t kLow = 10'000'000'000'000'000ull;    // 10^16: the smallest 17-digit number
constexpr std::uint64_t kHigh = 100'000'000'000'000'000ull;  // 10^17

}  // namespace

FloatDigits float_digits(double magnitude) {
  FloatDigits value;
  if (!(magnitude > 0.0)) return value;  // zero (and anything that is not a positive number)
  // log10(2) ~ 78913 / 2^18 gives the decimal exponent from the binary one, to within one.
  const int binary = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
  int exponent = (binary * 78913) >> 18;
  std::uint64_t n = 0;
  // Subnormals sit below the estimate by up to 16 places; normal values by at most one.
  for (int attempt = 0; attempt < 40; ++attempt) {
    n = static_cast<std::uint64_t>(scaled(magnitude, 16 - exponent) + 0.5);
    if (n >= kHigh) {
      ++exponent;
    } else if (n < kLow) {
      --exponent;
    } else {
      break;
    }
  }
  for (int i = FloatDigits::kMaxDigits - 1; i >= 0; --i) {
    value.digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  value.count = FloatDigits::kMaxDigits;
  value.exponent = exponent;
  return value;
}

namespace {

// Whether `magnitude` is exactly the decimal number digits[0..last] x 10^(exponent - last), a
// tie when the last digit is the 5 just below the rounding place. Decided exactly wherever
// that number is a double (every tie of a binary fraction such as 2.5 or 0.125 is).
bool exactly_equal(double magnitude, const FloatDigits &value, int last) {
  std::uint64_t m = 0;
  for (int i = 0; i <= last; ++i) m = m * 10 + static_cast<std::uint64_t>(value.digits[i] - '0');
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  int place = value.exponent - last;
  for (; place > 0; --place) {  // a whole number: exact below 2^53
    if (m >= kExact / 10) return false;
    m *= 10;
  }
  // m x 10^place = (m / 5^-place) x 2^place: a double only if 5^-place divides m.
  for (; place < 0 && place >= -1022; ++place) {
    if (m % 5 != 0) return false;
    m /= 5;
    magnitude *= 2.0;  // exact: scaling by two
  }
  return place == 0 && m < kExact && static_cast<double>(m) == magnitude;
}

}  // namespace

void round_digits(FloatDigits &value, int significant, double magnitude) {
  if (value.count == 0 || significant >= value.count) return;
  if (significant < 0) {
    value.count = 0;
    value.exponent = 0;
    return;
  }
  bool carry = value.digits[significant] >= '5';
  if (value.digits[significant] == '5') {
    // A tie goes to the even neighbour, as the C library does.
    bool rest_zero = true;
    for (int i = significant + 1; i < value.count; ++i) rest_zero = rest_zero && value.digits[i] == '0';
    const bool kept_odd = significant > 0 && (value.digits[significant - 1] - '0') % 2 == 1;
    if (rest_zero && !kept_odd && exactly_equal(magnitude, value, significant)) carry = false;
  }
  if (significant == 0 && !carry) {
    value.count = 0;
    value.exponent = 0;
    return;
  }
  value.count = significant;
  for (int i = significant - 1; carry && i >= 0; --i) {
    carry = value.digits[i] == '9';
    value.digits[i] = carry ? '0' : static_cast<char>(value.digits[i] + 1);
  }
  if (carry || significant == 0) {  // 9.99 -> 10.0, or 0.5 units -> 1 unit: one digit more
    value.digits[0] = '1';
    value.count = 1;
    ++value.exponent;
  }
}

char digit_at(const FloatDigits &value, int place) {
  const int index = value.exponent - place;
  return index >= 0 && index < value.count ? value.digits[index] : '0';
}

}  // namespace potlamp::kernel
