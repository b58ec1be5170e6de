// Driver tests run their driver calls in a task on the simulated board, as the firmware does.
// The body runs once in the only application task; the test then runs the board and checks
// what the body recorded, the registers and the pins.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>
#include <vector>

#include "support/firmware_boot.h"

namespace potlamp::testing {

inline std::function<void()> &task_body() {
  static std::function<void()> body;
  return body;
}

inline bool &task_body_done() {
  static bool done = false;
  return done;
}

inline void body_task(uint32_t) {
  task_body()();
  task_body_done() = true;
  _task_block();
}

// Boots a fresh board whose one task will run `body`; nothing runs until the board is run.
inline sim::Board &boot_task(std::function<void()> body) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, body_task, 4000, 11, "driver_test", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  task_body() = std::move(body);
  task_body_done() = false;
  return boot(list);
}

// Records the register writes made while armed, except those to the processor's own System
// Control Space (0xE0000000 and up), so that the kernel's tick or a task switch taken in between
// cannot show up as the driver's.
struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const RegisterWrite &) const = default;
};

inline void PrintTo(const RegisterWrite &w, std::ostream *os) {
  char text[40];
  std::snprintf(text, sizeof text, "{0x%08X <- 0x%08X}", static_cast<unsigned>(w.address),
                static_cast<unsigned>(w.value));
  *os << text;
}

struct WriteRecorder : sim::Observer {
  bool watches_registers() const override { return true; }
  void register_write(sim::Nanoseconds, std::uint32_t address, std::uint32_t value, unsigned) override {
    if (armed && address < 0xE0000000u) writes.push_back({address, value});
  }
  // Records what `call` writes.
  std::vector<RegisterWrite> during(const std::function<void()> &call) {
    writes.clear();
    armed = true;
    call();
    armed = false;
    return writes;
  }
  bool armed = false;
  std::vector<RegisterWrite> writes;
};

}  // namespace potlamp::testing
