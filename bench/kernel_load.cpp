// Simulation speed under a load shaped like the firmware's: four tasks waking every 20 ms, one
// every 100 ms, one printing about 150 characters a second. Runs one simulated hour and prints
// simulated seconds per wall second and the peak memory of the process. An argument gives another
// length in simulated seconds (for profiling runs).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bsp.h"
#include "mqx.h"
#include "sim/board/board.h"
#include "sim/board/board_settings.h"

namespace {

[[noreturn]] void led_like(uint32_t) {
  for (;;) _time_delay(20);
}

[[noreturn]] void chase_like(uint32_t) {
  for (;;) _time_delay(100);
}

// Five lines, 150 characters with their line ends, once a second: a measurement report.
[[noreturn]] void reporter(uint32_t) {
  for (unsigned n = 0;; ++n) {
    _io_printf("\tIn ADC Task \n");
    _io_printf("ADC reading(in%%) = %3u  \n", n % 101);
    _io_printf("ADC reading - raw(in Steps) = %3u \n", (n * 977) % 65536);
    _io_printf("Actual Voltage(mV) = %5u\n", (n * 33) % 3300);
    _io_printf("------- ADC Task ends ----------------------\n\n");
    _time_delay(1000);
  }
}

const TASK_TEMPLATE_STRUCT kLoad[] = {
    {1, led_like, 1500, 11, "led1", MQX_AUTO_START_TASK, 0, 0},
    {2, led_like, 1500, 11, "led2", MQX_AUTO_START_TASK, 0, 0},
    {3, led_like, 1500, 11, "led3", MQX_AUTO_START_TASK, 0, 0},
    {4, led_like, 1500, 11, "led4", MQX_AUTO_START_TASK, 0, 0},
    {5, reporter, 2000, 11, "reporter", MQX_AUTO_START_TASK, 0, 0},
    {6, chase_like, 1500, 13, "chase", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

const MQX_INITIALIZATION_STRUCT kSettings = potlamp::sim::board_settings(kLoad);

}  // namespace

int main(int argc, char **argv) {
  using namespace potlamp;
  const sim::Nanoseconds run_for = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3600) * sim::kSecond;
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.boot(&kSettings);

  const auto start = std::chrono::steady_clock::now();
  board.run_until(run_for);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double simulated = static_cast<double>(board.now()) / sim::kSecond;
  std::printf("kernel_load: %.0f simulated s in %.3f wall s\n", simulated, wall.count());
  std::printf("  %.0f simulated seconds per wall second (goal: 30000)\n", simulated / wall.count());
  // The whole run's wall time shared out over the queue's events: a yardstick of the run, not
  // the cost of the queue (bench/speed compares the run with a reference loop).
  std::printf("  %llu events, %.0f ns of the run's wall time per event\n",
              static_cast<unsigned long long>(board.events_processed()),
              wall.count() * 1e9 / static_cast<double>(board.events_processed()));
  std::printf("  %zu console bytes, peak memory %ld KiB\n", board.console().size(), usage.ru_maxrss);
  return 0;
}
