#include "sim/cortex_m4/systick_model.h"

#include "cpu/cortex_m4_registers.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/register_lanes.h"

namespace potlamp::sim {

namespace cm = potlamp::cortex_m4;

namespace {
constexpr std::uint32_t kCalibNoRef = 1u << 31;  // no separate reference clock is modelled
constexpr std::uint32_t kCountMask = 0x00FFFFFFu;
constexpr std::uint32_t kCsrWritable = cm::SYST_CSR_ENABLE | cm::SYST_CSR_TICKINT | cm::SYST_CSR_CLKSOURCE;
}  // namespace

void SysTickModel::reset() {
  csr_ = cm::SYST_CSR_CLKSOURCE;
  countflag_ = false;
  rvr_ = 0;
  stopped_value_ = 0;
  anchor_cycle_ = 0;
  anchor_value_ = 0;
  next_wrap_cycle_ = 0;
}

// There is no reference clock (CALIB.NOREF): CLKSOURCE reads as one, the processor clock.
bool SysTickModel::counting() const {
  return (csr_ & cm::SYST_CSR_ENABLE) != 0;
}

std::uint32_t SysTickModel::current_value() const {
  if (!counting()) return stopped_value_;
  std::uint64_t d = cycle_at(Machine::instance().now()) - anchor_cycle_;
  if (d <= anchor_value_) return anchor_value_ - static_cast<std::uint32_t>(d);
  // Past zero the next cycle reloads RVR, then the count goes down to zero again.
  return rvr_ - static_cast<std::uint32_t>((d - anchor_value_ - 1) % (std::uint64_t{rvr_} + 1));
}

void SysTickModel::restart(std::uint32_t value) {
  Machine &m = Machine::instance();
  anchor_cycle_ = cycle_at(m.now());
  anchor_value_ = value;
  // A count that starts at 0 reloads first, so its first wrap is a full period away.
  next_wrap_cycle_ = anchor_cycle_ + (value > 0 ? value : std::uint64_t{rvr_} + 1);
  schedule_wrap();
}

void SysTickModel::schedule_wrap() {
  Machine &m = Machine::instance();
  if (rvr_ == 0 && anchor_value_ == 0) {
    m.disarm(wrap_timer_);  // a reload value of 0 stops the counter at zero
    return;
  }
  m.arm(wrap_timer_, time_of_cycle(next_wrap_cycle_));
}

void SysTickModel::wrap(void *systick) {
  static_cast<SysTickModel *>(systick)->on_wrap();
}

void SysTickModel::on_wrap() {
  countflag_ = true;
  if (csr_ & cm::SYST_CSR_TICKINT) nvic_model().set_pending(cm::EXC_SYSTICK);
  if (rvr_ == 0) return;
  next_wrap_cycle_ += std::uint64_t{rvr_} + 1;
  schedule_wrap();
}

std::uint32_t SysTickModel::read(std::uint32_t address, unsigned bytes) {
  std::uint32_t value = 0;
  switch (address & ~3u) {
    case cm::SYST_CSR:
      value = csr_ | (countflag_ ? cm::SYST_CSR_COUNTFLAG : 0u);
      countflag_ = false;  // reading CSR clears COUNTFLAG
      break;
    case cm::SYST_RVR:
      value = rvr_;
      break;
    case cm::SYST_CVR:
      value = current_value();
      break;
    case cm::SYST_CALIB:
      value = kCalibNoRef;
      break;
    default:
      break;
  }
  return read_lanes(address, value, bytes);
}

void SysTickModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  if (bytes != 4) {
    // Byte and halfword writes merge into the register (CVR: any write clears it).
    std::uint32_t old = 0;
    if ((address & ~3u) == cm::SYST_CSR) old = csr_;
    if ((address & ~3u) == cm::SYST_RVR) old = rvr_;
    value = merge(old, write_lanes(address, value, bytes));
  }
  switch (address & ~3u) {
    case cm::SYST_CSR: {
      bool was_counting = counting();
      std::uint32_t value_now = current_value();
      csr_ = (value & kCsrWritable) | cm::SYST_CSR_CLKSOURCE;
      if (was_counting && !counting()) {
        stopped_value_ = value_now;
        Machine::instance().disarm(wrap_timer_);
      } else if (!was_counting && counting()) {
        restart(stopped_value_);
      }
      break;
    }
    case cm::SYST_RVR:
      if (counting()) {
        // The new reload value applies from the next reload on.
        std::uint32_t value_now = current_value();
        rvr_ = value & kCountMask;
        restart(value_now);
      } else {
        rvr_ = value & kCountMask;
      }
      break;
    case cm::SYST_CVR:
      countflag_ = false;
      stopped_value_ = 0;
      if (counting()) restart(0);
      break;
    default:
      break;
  }
}

}  // namespace potlamp::sim
