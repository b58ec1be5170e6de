// The Cortex-M4 SysTick timer (SYST_CSR, SYST_RVR, SYST_CVR, SYST_CALIB at 0xE000E010).
// Counts the 120 MHz core clock down from RVR; each 1 -> 0 step sets COUNTFLAG and, with TICKINT,
// pends exception 15. The count is derived from virtual time, so reads of CVR cost no events;
// one timer call per wrap keeps the interrupt exact. The timer is armed exactly while the counter
// runs towards a wrap.
#pragma once

#include <cstdint>

#include "sim/engine/machine.h"

namespace potlamp::sim {

class SysTickModel final : public Peripheral {
 public:
  // The core clock it counts: the K64's top speed, at which the board runs it (the board checks
  // its own facts against this).
  static constexpr std::uint64_t kCoreClockHz = 120'000'000;

  SysTickModel() { reset(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // Core clock cycles completed by time t, and the first time at which `cycle` cycles are done.
  static std::uint64_t cycle_at(Nanoseconds t) { return t * 3 / 25; }
  static_assert(kCoreClockHz == 120'000'000, "cycle_at() counts 3 cycles per 25 ns");
  static Nanoseconds time_of_cycle(std::uint64_t cycle) { return (cycle * 25 + 2) / 3; }

 private:
  bool counting() const;
  std::uint32_t current_value() const;
  // Restarts the count from `value` at the current cycle and schedules the next wrap.
  void restart(std::uint32_t value);
  void schedule_wrap();
  static void wrap(void *systick);
  void on_wrap();

  std::uint32_t csr_ = 0;  // ENABLE, TICKINT, and CLKSOURCE always set
  bool countflag_ = false;
  std::uint32_t rvr_ = 0;
  std::uint32_t stopped_value_ = 0;  // CVR while not counting
  std::uint64_t anchor_cycle_ = 0;   // while counting: the cycle at which the count was anchor_value_
  std::uint32_t anchor_value_ = 0;
  std::uint64_t next_wrap_cycle_ = 0;
  Machine::Timer wrap_timer_{&SysTickModel::wrap, this};
};

}  // namespace potlamp::sim
