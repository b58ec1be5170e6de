// Decimal digits of a double for printf's floating conversions, without a heap or big buffers:
// 17 significant digits come from one scaling by a power of ten, so a value prints exactly to
// about 15 significant digits; digits past the 17th print as 0.
#pragma once

namespace potlamp::kernel {

struct FloatDigits {
  static constexpr int kMaxDigits = 17;
  char digits[kMaxDigits];  // '0'..'9'; the first is not '0' unless the value is zero
  int count = 0;            // meaningful digits; all further ones are 0
  int exponent = 0;         // the first digit's place: value = d.ddd... x 10^exponent
};

// The digits of `magnitude` (finite, not negative), rounded to 17 significant digits.
FloatDigits float_digits(double magnitude);

// Rounds `value`, the digits of `magnitude`, to `significant` digits: half up, except that an
// exact tie goes to the even neighbour. With 0 or fewer it rounds to a whole unit at the place
// 10^(exponent - significant + 1); rounding may make the value zero or carry it into a new digit.
void round_digits(FloatDigits &value, int significant, double magnitude);

// The digit at place 10^place (0 outside the digits).
char digit_at(const FloatDigits &value, int place);

}  // namespace potlamp::kernel
