// The K64's watchdog (WDOG, 0x40052000..0x40052017, 16-bit registers). It runs from reset: the
// start-up code must unlock it (0xC520 then 0xD928 within 20 bus clocks) and write its control
// register within the 256 bus clocks that follow. A wrong unlock or refresh key, a write to a
// write-once register while locked, or the timer running out resets the part; the model records
// each such reset request with its reason (what the board does about it is its owner's choice).
// The timeout runs on the clock that STCTRLH selects (bus clock or the 1 kHz LPO) through the
// prescaler, at the clock rate of the moment the timer was last restarted.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/machine.h"

namespace potlamp::sim {

class WatchdogModel final : public Peripheral {
 public:
  WatchdogModel() { reset(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  bool enabled() const;
  // Reset requests since the board's reset, and why the last one came.
  std::uint64_t reset_requests() const { return reset_requests_; }
  const char *last_reset_reason() const { return last_reset_reason_; }
  Nanoseconds last_reset_time() const { return last_reset_time_; }

 private:
  static constexpr unsigned kRegisters = 12;
  static unsigned index(std::uint32_t address);
  void write_register(unsigned index, std::uint16_t value);
  bool unlocked_now() const;
  void request_reset(const char *reason);
  void restart_timer();
  std::uint64_t timer_clock_hz() const;
  std::uint64_t timeout_cycles() const;

  std::array<std::uint16_t, kRegisters> regs_{};
  enum class Unlock : std::uint8_t { locked, first_key, open } unlock_ = Unlock::locked;
  Nanoseconds unlock_time_ = 0;  // of the first key, then of the second
  Nanoseconds timer_start_ = 0;
  std::uint64_t timer_hz_ = 0;  // the clock when the timer was last restarted
  bool refresh_first_key_ = false;
  EventId timeout_event_ = 0;
  std::uint64_t reset_requests_ = 0;
  const char *last_reset_reason_ = "";
  Nanoseconds last_reset_time_ = 0;
};

WatchdogModel &watchdog_model();

}  // namespace potlamp::sim
