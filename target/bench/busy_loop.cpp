// A CPU-bound program for the TWR-K64F120M image, for measuring how fast image mode executes
// code that never sleeps: the board's start-up, then calls, loads, stores, branches and
// multiplies in a loop of fixed length, and a semihosting exit with the result's check.
#include <cstdint>

#include "semihosting.h"

namespace {

constexpr std::uint32_t kRounds = 400'000;

[[gnu::noinline]] std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
  a ^= b * 0x9E3779B9u;
  return (a << 7) | (a >> 25);
}

// Insertion sort of a small table: data-dependent branches, loads and stores.
[[gnu::noinline]] void sort(std::uint32_t *v, unsigned n) {
  for (unsigned i = 1; i < n; ++i) {
    const std::uint32_t x = v[i];
    unsigned j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

volatile std::uint32_t result;  // keeps the work from being optimised away

}  // namespace

int main() {
  std::uint32_t table[8];
  std::uint32_t acc = 1;
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    for (unsigned i = 0; i < 8; ++i) table[i] = mix(acc, round + i);
    sort(table, 8);
    acc = mix(acc, table[3]);
  }
  result = acc;
  potlamp::target::semihosting_exit(acc != 0);
}
