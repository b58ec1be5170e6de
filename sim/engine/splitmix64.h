// SplitMix64: a small seeded generator whose sequence is the same on every machine and standard
// library (the standard distributions are not), for bounce patterns and converter noise.
#pragma once

#include <cstdint>
#include <utility>

namespace potlamp::sim {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A value in [low, high] (bounds in either order). The modulo bias is below 2^-40 for the
  // spans used here.
  std::uint64_t between(std::uint64_t low, std::uint64_t high) {
    if (low > high) std::swap(low, high);
    const std::uint64_t span = high - low;
    if (span == UINT64_MAX) return next();
    return low + next() % (span + 1);
  }

 private:
  std::uint64_t state_;
};

}  // namespace potlamp::sim
