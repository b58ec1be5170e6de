/*
 * Turns bus accesses into the watchdog's key sequences, configuration and timeout, all measured in
 * the machine's virtual time. write() splits or merges an access into halfwords for
 * write_register(), which moves the unlock and refresh states along; an accepted refresh or
 * configuration ends in restart_timer(), which replaces the one pending timeout event. The count
 * is not ticked: read() works it out from timer_start_ and timer_hz_, so those two must change
 * together. Broken sequences, locked writes and expiry meet in request_reset(), which only records
 * the request and leaves the registers as they are.
 */
#include "sim/k64/watchdog_model.h"

#include "k64/clock_registers.h"
#include "sim/engine/register_lanes.h"
#include "sim/k64/clock_model.h"

namespace potlamp::sim {

namespace k = potlamp::k64::clock;

namespace {

// The constructor runs reset(), so Machine::instance() must already work during static
// initialisation.
WatchdogModel model;

// Register indexes (offset / 2).
enum : unsigned {
  // The order follows the addresses, since index() halves the offset: 0x0E / 2 = 7 is kUnlock.
  kStctrlh,
  kStctrll,
  kTovalh,
  kTovall,
  kWinh,
  kWinl,
  kRefresh,
  kUnlock,
  kTmrouth,
  kTmroutl,
  kRstcnt,
  kPresc
};

constexpr std::uint16_t kPowerOn[12] = {0x01D3, 0x0001, 0x004C, 0x4B4C, 0x0000, 0x0010,
                                        0xB480, 0xD928, 0x0000, 0x0000, 0x0000, 0x0400};
constexpr std::uint16_t kClksrcAlternate = 1u << 1;  // STCTRLH: the bus clock, else the 1 kHz LPO
constexpr std::uint32_t kLpoHz = 1'000;
constexpr unsigned kUnlockGapBusClocks = 20;
constexpr unsigned kUnlockWindowBusClocks = 256;
constexpr std::uint16_t kStctrllIntflg = 1u << 15;  // write one to clear

bool write_once(unsigned index) {
  return index == kStctrlh || index == kTovalh || index == kTovall || index == kWinh || index == kWinl ||
         index == kPresc;
}

// Rounds up, so a window is not shortened by a fraction of a nanosecond: 20 clocks at 60 MHz take
// 334 ns, not 333. A stopped clock gives 0, which leaves only the same instant inside a window.
Nanoseconds bus_clocks(unsigned n) {
  const std::uint64_t hz = clock_model().bus_clock_hz();
  return hz == 0 ? 0 : (std::uint64_t{n} * kSecond + hz - 1) / hz;
}

}  // namespace

WatchdogModel &watchdog_model() {
  return model;
}

unsigned WatchdogModel::index(std::uint32_t address) {
  return (address - k::WDOG_BASE) / 2;
}

void WatchdogModel::reset() {
  for (unsigned i = 0; i < kRegisters; ++i) regs_[i] = kPowerOn[i];
  if (Machine::instance().reset_state() == ResetState::after_startup)
    regs_[kStctrlh] &= static_cast<std::uint16_t>(~k::WDOG_STCTRLH_WDOGEN);  // as the start-up leaves it
  unlock_ = Unlock::locked;
  unlock_time_ = 0;
  refresh_first_key_ = false;
  timeout_event_ = 0;  // the machine's reset has dropped every event
  reset_requests_ = 0;
  last_reset_reason_ = "";
  last_reset_time_ = 0;
  timer_start_ = 0;
  timer_hz_ = 0;
  // The count starts once every model is back at power-on, so that it runs at the reset clock
  // whichever order the models reset in. A write before then restarts it (and drops this).
  if (enabled()) timeout_event_ = Machine::instance().schedule(0, [this] { restart_timer(); });
}

bool WatchdogModel::enabled() const {
  return (regs_[kStctrlh] & k::WDOG_STCTRLH_WDOGEN) != 0;
}

std::uint64_t WatchdogModel::timer_clock_hz() const {
  const std::uint64_t source = (regs_[kStctrlh] & kClksrcAlternate) ? clock_model().bus_clock_hz() : kLpoHz;
  // The three-bit prescaler field divides by its value plus one, so the divisor cannot be zero:
  // 0x0400 holds 4 and divides by 5.
  return source / (((regs_[kPresc] >> 8) & 7u) + 1u);
}

std::uint64_t WatchdogModel::timeout_cycles() const {
  return (std::uint64_t{regs_[kTovalh]} << 16) | regs_[kTovall];
}

void WatchdogModel::restart_timer() {
  Machine &m = Machine::instance();
  m.cancel(timeout_event_);
  timeout_event_ = 0;
  timer_start_ = m.now();
  timer_hz_ = timer_clock_hz();
  if (!enabled() || timer_hz_ == 0) return;
  // Rounds up so that the event does not come before the last cycle has passed: 5,000,012 cycles
  // at 12 MHz give 416,667,667 ns. A 32-bit count times kSecond still fits in 64 bits.
  const Nanoseconds after = (timeout_cycles() * kSecond + timer_hz_ - 1) / timer_hz_;
  timeout_event_ = m.schedule(m.now() + after, [this] {
    // This event is already running, so its id is dropped before restart_timer() would cancel it.
    timeout_event_ = 0;
    request_reset("watchdog timeout");
    restart_timer();  // the part would start again from reset; the model keeps counting
  });
}

void WatchdogModel::request_reset(const char *reason) {
  ++reset_requests_;
  // Only the pointer is kept, so the reason must outlive the model's use of it, as a string
  // literal does.
  last_reset_reason_ = reason;
  last_reset_time_ = Machine::instance().now();
}

bool WatchdogModel::unlocked_now() const {
  // A write does not use up the open state, so several registers can be configured within one
  // window, counted from the second key.
  return unlock_ == Unlock::open &&
         Machine::instance().now() - unlock_time_ <= bus_clocks(kUnlockWindowBusClocks);
}

std::uint32_t WatchdogModel::read(std::uint32_t address, unsigned bytes) {
  const unsigned i = index(address);
  if (i == kTmrouth || i == kTmroutl) {
    const std::uint64_t elapsed =
        timer_hz_ == 0 ? 0 : (Machine::instance().now() - timer_start_) * timer_hz_ / kSecond;
    regs_[kTmrouth] = static_cast<std::uint16_t>(elapsed >> 16);
    regs_[kTmroutl] = static_cast<std::uint16_t>(elapsed);
  }
  if (bytes == 4) return regs_[i] | (std::uint32_t{regs_[i + 1]} << 16);
  const std::uint16_t value = regs_[i];
  return bytes == 2 ? value : (value >> (8 * (address & 1u))) & 0xFFu;
}

void WatchdogModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const unsigned i = index(address);
  if (bytes == 4) {
    write_register(i, static_cast<std::uint16_t>(value));
    if (i + 1 < kRegisters) write_register(i + 1, static_cast<std::uint16_t>(value >> 16));
    return;
  }
  if (bytes == 1) {  // one lane of the halfword
    const unsigned shift = 8 * (address & 1u);
    value = (regs_[i] & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
  }
  write_register(i, static_cast<std::uint16_t>(value));
}

void WatchdogModel::write_register(unsigned i, std::uint16_t value) {
  const Nanoseconds now = Machine::instance().now();
  if (i == kUnlock) {
    // The first key is accepted in any state; it starts the sequence again and closes a window
    // that was open.
    if (value == k::WDOG_UNLOCK_KEY1) {
      unlock_ = Unlock::first_key;
      unlock_time_ = now;
    } else if (value == k::WDOG_UNLOCK_KEY2 && unlock_ == Unlock::first_key &&
               now - unlock_time_ <= bus_clocks(kUnlockGapBusClocks)) {
      unlock_ = Unlock::open;
      unlock_time_ = now;
    } else {
      unlock_ = Unlock::locked;
      request_reset("watchdog unlock sequence broken");
    }
    return;
  }
  if (i == kRefresh) {
    if (value == k::WDOG_REFRESH_KEY1) {
      refresh_first_key_ = true;
    } else if (value == k::WDOG_REFRESH_KEY2 && refresh_first_key_) {
      refresh_first_key_ = false;
      restart_timer();
    } else {
      refresh_first_key_ = false;
      request_reset("watchdog refresh sequence broken");
    }
    return;
  }
  if (write_once(i)) {
    // A write that clears ALLOWUPDATE passes this test itself, but configuration is then refused
    // until reset().
    if (!unlocked_now() || (regs_[kStctrlh] & k::WDOG_STCTRLH_ALLOWUPDATE) == 0) {
      request_reset("watchdog configured while locked");
      return;
    }
    regs_[i] = value;
    restart_timer();  // a new configuration starts the count again
    return;
  }
  if (i == kStctrll) {
    if (value & kStctrllIntflg) regs_[kStctrll] &= static_cast<std::uint16_t>(~kStctrllIntflg);
    return;
  }
  if (i == kRstcnt) {
    regs_[kRstcnt] = 0;  // writing clears the reset count
    return;
  }
  // TMROUT: read-only.
}

}  // namespace potlamp::sim
