// Cost of one switch between two host contexts, the switch the kernel makes at every task
// switch: the harness and one context hand over to each other, and the median of five timings
// is printed in nanoseconds per switch. An argument gives another number of round trips.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fibers.h"

namespace {

using potlamp::port::TaskContext;
namespace host = potlamp::port::host;

TaskContext partner;

[[noreturn]] void hand_back(void *) {
  for (;;) host::fiber_switch(&partner, host::harness_context());
}

}  // namespace

int main(int argc, char **argv) {
  const long round_trips = argc > 1 ? std::atol(argv[1]) : 5'000'000;
  if (round_trips <= 0) {
    std::fprintf(stderr, "context_switch: the number of round trips must be a whole number above 0\n");
    return 2;
  }
  host::fibers_reset();
  if (!host::fiber_create(partner, hand_back, nullptr)) {
    std::fprintf(stderr, "context_switch: no host stack\n");
    return 1;
  }
  std::array<double, 5> ns_per_switch{};
  for (double &figure : ns_per_switch) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < round_trips; ++i) host::fiber_switch(&host::harness_context(), partner);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    figure = took.count() / (2.0 * static_cast<double>(round_trips));
  }
  std::sort(ns_per_switch.begin(), ns_per_switch.end());
  std::printf(
      "context switch: %.2f ns per switch (median of 5 timings of %ld round trips; fastest %.2f, slowest "
      "%.2f)\n",
      ns_per_switch[2], round_trips, ns_per_switch[0], ns_per_switch[4]);
  return 0;
}
