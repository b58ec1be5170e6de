// The last eight digits of a time stamp, written two at a time. The trace and the VCD write
// hundreds of stamps a simulated second; neighbouring ones share their leading digits, which
// each writer keeps as text, so only these are formatted again.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace potlamp::tool {

// A time below this has no leading digits beyond the last eight.
inline constexpr std::uint64_t kEightDigitSpan = 100'000'000;

// "00" to "99", two digits a piece.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (unsigned i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` (below kEightDigitSpan) as exactly eight digits at `at`, leading zeros included.
inline void put_eight_digits(char *at, std::uint32_t value) {
  const std::uint32_t high = value / 10000, low = value % 10000;
  std::memcpy(at, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(at + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(at + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(at + 6, &kDigitPairs[2 * (low % 100)], 2);
}

}  // namespace potlamp::tool
