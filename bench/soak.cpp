// The day-long soak: the unchanged firmware for 24 simulated hours (or the hours given as the
// first argument) with a seeded press every few seconds and a ramping potentiometer. Prints the
// chase, report and press counts against what the tick arithmetic and the debounce rules give,
// peak memory after the first hour and at the end, and each task's host stack high-water mark.
// Exits 1 when any check failed or memory grew.
#include "support/soak.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using potlamp::test::Soak;

void print_checkpoint(const Soak &soak, double wall_s) {
  const auto &f = soak.figures();
  const double hours = static_cast<double>(f.simulated_ns) / 3.6e12;
  std::printf("after %.1f h simulated (%.1f s wall, %.0fx):\n", hours, wall_s,
              static_cast<double>(f.simulated_ns) / 1e9 / wall_s);
  std::printf(
      "  chase steps %llu: %llu predicted from the tick before them, %llu at their tick, %llu late "
      "(at most %.3f ms, behind a report), %llu wrong\n",
      static_cast<unsigned long long>(soak.chase().steps),
      static_cast<unsigned long long>(soak.chase().predicted),
      static_cast<unsigned long long>(soak.chase().on_time),
      static_cast<unsigned long long>(soak.chase().late), soak.chase().max_late_ns / 1e6,
      static_cast<unsigned long long>(soak.chase().failures.count));
  std::printf(
      "  periodic reports %llu, predicted %llu (%llu at their tick, the others at most %.3f ms late "
      "behind a push-button report), %llu wrong; push-button reports %llu\n",
      static_cast<unsigned long long>(soak.reports().reports),
      static_cast<unsigned long long>(soak.predicted_reports()),
      static_cast<unsigned long long>(soak.reports().on_time), soak.reports().max_late_ns / 1e6,
      static_cast<unsigned long long>(soak.reports().failures.count),
      static_cast<unsigned long long>(soak.reports().button_reports));
  std::printf(
      "  presses %llu: confirmed %llu of %llu expected, rejected scans %llu of %llu expected, "
      "%llu mismatched\n",
      static_cast<unsigned long long>(f.presses), static_cast<unsigned long long>(f.confirmed),
      static_cast<unsigned long long>(f.expected_confirmed), static_cast<unsigned long long>(f.rejected),
      static_cast<unsigned long long>(f.expected_rejected),
      static_cast<unsigned long long>(f.press_mismatches));
  std::printf("  ticks %llu (%llu off the 5 ms grid), button interrupts %llu, events %llu\n",
              static_cast<unsigned long long>(soak.view().ticks),
              static_cast<unsigned long long>(soak.view().drifted_ticks),
              static_cast<unsigned long long>(soak.view().button_interrupts),
              static_cast<unsigned long long>(potlamp::sim::Board::instance().events_processed()));
  std::printf("  peak memory %ld KB\n", potlamp::test::peak_rss_kb());
  std::printf("  host stack high-water:");
  for (const auto &use : potlamp::test::task_stack_high_water()) {
    std::printf(" %s %zu B;", use.task.c_str(), use.high_water_bytes);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  if (hours < 1.0) {
    std::fprintf(stderr, "usage: soak [HOURS]  (at least 1, default 24)\n");
    return 2;
  }
  const auto end = static_cast<potlamp::sim::Nanoseconds>(hours * 3600.0) * potlamp::sim::kSecond;
  constexpr potlamp::sim::Nanoseconds kHour = 3600 * potlamp::sim::kSecond;

  Soak soak(20261220);
  const auto wall_start = std::chrono::steady_clock::now();
  auto wall = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  };
  soak.start();
  soak.run_until(kHour);
  print_checkpoint(soak, wall());
  const long rss_1h = potlamp::test::peak_rss_kb();
  soak.run_until(end);
  print_checkpoint(soak, wall());
  const long rss_end = potlamp::test::peak_rss_kb();

  const auto &f = soak.figures();
  bool ok = soak.view().drifted_ticks == 0 && soak.chase().failures.count == 0 &&
            soak.reports().failures.count == 0 && f.press_mismatches == 0 &&
            soak.predicted_reports() - soak.reports().reports <= 1 &&  // the last may still be printing
            !soak.chase().stalled(end) && !soak.reports().stalled(end);
  // Flat: the end's peak within 1 MB of the first hour's.
  const bool flat = rss_end - rss_1h <= 1024;
  std::printf("peak memory %ld KB after 1 h, %ld KB at the end: %s\n", rss_1h, rss_end,
              flat ? "flat" : "GROWING");
  if (!ok) {
    std::printf("chase: %s\nreports: %s\npresses: %s\n", soak.chase().failures.summary().c_str(),
                soak.reports().failures.summary().c_str(), soak.press_failures().summary().c_str());
  }
  std::printf("%s\n", ok && flat ? "soak passed" : "soak FAILED");
  return ok && flat ? 0 : 1;
}
