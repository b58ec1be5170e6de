// The Cortex-M4 System Control Space (0xE000E000..0xE000EFFF, without SysTick): the NVIC, the
// System Control Block (priorities and PRIGROUP, the configurable faults' enables, fault status
// and addresses, CCR, CPACR, SCR), DEMCR and the FP context registers, and the processor's
// exception arbitration. Byte, halfword and word accesses reach their lanes.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/machine.h"

namespace potlamp::sim {

class NvicModel final : public Peripheral {
 public:
  // The K64 has 86 IRQs; the model keeps whole 32-bit words of them.
  static constexpr unsigned kIrqCount = 96;
  static constexpr unsigned kExceptionCount = 16 + kIrqCount;

  NvicModel() { reset(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // A peripheral's level-sensitive request line. Asserting it sets the IRQ pending; while it
  // stays asserted the IRQ becomes pending again whenever its handler returns.
  void set_line(unsigned irq, bool asserted);
  bool line(unsigned irq) const { return irq < kIrqCount && lines_[irq]; }

  // Sets an exception pending: PendSV (14), SysTick (15) or an IRQ (16 and up).
  void set_pending(unsigned exception);
  bool pending(unsigned exception) const { return test(pending_, exception); }
  bool active(unsigned exception) const { return test(active_, exception); }
  bool enabled(unsigned exception) const { return test(enabled_, exception); }
  // Priority register value: the K64 implements the upper four bits.
  static constexpr std::uint8_t kPriorityBits = 0xF0u;
  std::uint8_t priority(unsigned exception) const { return priority_[exception]; }
  // Its group priority: the part of the priority that decides preemption (AIRCR.PRIGROUP).
  unsigned group_priority(unsigned exception) const { return group(priority_[exception]); }
  // A synchronous exception (a fault) becomes active at once, as if taken by arbitration.
  void activate(unsigned exception);

  // BASEPRI as the processor's masking sets it (the implemented bits count).
  void set_basepri(std::uint8_t basepri) {
    basepri_ = basepri;
    update_deliverable();
  }
  std::uint8_t basepri() const { return basepri_; }

  // Whether take_exception() takes one now: a pending, enabled exception more urgent than the
  // execution priority. Kept up to date wherever pending, enabled, priority, active state or
  // BASEPRI change, so the processor's check at every platform call is a load and a branch.
  bool deliverable() const { return deliverable_; }

  // The processor's decision at an instruction boundary: the pending, enabled exception with the
  // most urgent priority (ties: the lower number), if it is more urgent than the current
  // execution priority (active exceptions and a non-zero BASEPRI). Taking it makes it active and
  // clears its pending state. Returns -1 when none is taken.
  int take_exception() { return deliverable_ ? take_most_urgent() : -1; }
  // The same decision against `basepri` rather than the BASEPRI set (image mode passes the
  // core's own masking at each check).
  int take_exception(std::uint8_t basepri) { return exception_ready(basepri) >= 0 ? take_most_urgent() : -1; }
  // The exception that take_exception(basepri) would take, without taking it; -1 when none.
  int exception_ready(std::uint8_t basepri) const {
    const int n = most_urgent_;
    return n >= 0 && group(priority_[n]) < execution_priority(basepri) ? n : -1;
  }
  bool surely_none(std::uint8_t basepri) const { return exception_ready(basepri) < 0; }
  // The handler of exception `n` has returned.
  void exception_return(int n);
  // 256 in thread mode with nothing masked, else the most urgent of the active exceptions' and
  // BASEPRI's group priorities (AIRCR.PRIGROUP: only a more urgent group preempts).
  unsigned execution_priority(std::uint8_t basepri) const {
    const unsigned masked_from =
        (basepri & kPriorityBits) != 0 ? group(basepri & kPriorityBits) : kThreadPriority;
    const unsigned active = active_priority_ < kThreadPriority ? group(active_priority_) : kThreadPriority;
    return active < masked_from ? active : masked_from;
  }
  unsigned execution_priority() const { return execution_priority(basepri_); }

  // System control registers that the processor acts on.
  std::uint32_t ccr() const { return ccr_; }
  std::uint32_t cpacr() const { return cpacr_; }
  std::uint32_t scr() const { return scr_; }
  bool trace_enabled() const;  // DEMCR.TRCENA
  std::uint32_t cfsr() const { return cfsr_; }
  std::uint32_t hfsr() const { return hfsr_; }
  // A fault sets its status bits (and the fault address registers, where it has an address);
  // software clears them by writing ones.
  void record_fault(std::uint32_t cfsr, std::uint32_t hfsr);
  void set_mmfar(std::uint32_t address) { mmfar_ = address; }
  void set_bfar(std::uint32_t address) { bfar_ = address; }

 private:
  static constexpr unsigned kWords = (kExceptionCount + 31) / 32;
  using Bits = std::array<std::uint32_t, kWords>;
  static bool test(const Bits &bits, unsigned n) {
    return n < kExceptionCount && (bits[n / 32] >> (n % 32)) & 1u;
  }
  unsigned group(unsigned priority) const { return priority & group_mask_; }
  static void set(Bits &bits, unsigned n) { bits[n / 32] |= 1u << (n % 32); }
  static void clear(Bits &bits, unsigned n) { bits[n / 32] &= ~(1u << (n % 32)); }

  // 32 IRQ bits of word `word` of an exception bit set (IRQ 0 is exception 16).
  static std::uint32_t irq_word(const Bits &bits, unsigned word);
  static void set_irq_bits(Bits &bits, unsigned word, std::uint32_t mask);
  static void clear_irq_bits(Bits &bits, unsigned word, std::uint32_t mask);

  std::uint32_t read_word(std::uint32_t address) const;
  std::uint32_t shcsr() const;
  // `lanes` marks the bytes that the access writes (a byte access writes one lane).
  void write_word(std::uint32_t address, std::uint32_t value, std::uint32_t lanes);
  void clear_pending_irqs(unsigned word, std::uint32_t mask);
  // The pending, enabled exception with the most urgent priority, worked out again in full.
  void refresh_most_urgent();
  void update_deliverable() {
    deliverable_ = most_urgent_ >= 0 && group(priority_[most_urgent_]) < execution_priority();
  }
  int take_most_urgent();
  void rearbitrate();
  void mark_pending(unsigned n);

  Bits pending_{};
  Bits active_{};
  Bits enabled_{};  // system exceptions are always enabled
  std::array<std::uint8_t, kExceptionCount> priority_{};
  std::array<bool, kIrqCount> lines_{};
  // Active exceptions in the order they were taken (nesting); the last one is running.
  std::array<std::uint8_t, kExceptionCount> active_stack_{};
  // The most urgent priority among the exceptions below each entry of active_stack_ (256: none),
  // so that the usual return, of the running exception, restores the priority without a scan.
  std::array<std::uint16_t, kExceptionCount> priority_below_{};
  unsigned active_depth_ = 0;
  unsigned active_priority_ = 256;  // most urgent priority among active exceptions (256: none)
  // Works out priority_below_ and active_priority_ again from the active stack.
  void refresh_active_priority();

  static constexpr unsigned kThreadPriority = 256;
  // The pending, enabled exception with the most urgent priority (ties: the lower number), or -1;
  // kept exact by every change of pending, enabled or priority state.
  int most_urgent_ = -1;
  std::uint8_t basepri_ = 0;
  bool deliverable_ = false;

  std::uint32_t vtor_ = 0;
  std::uint32_t aircr_prigroup_ = 0;
  std::uint32_t scr_ = 0;
  std::uint32_t group_mask_ = 0xFFu;  // the group priority's bits (PRIGROUP 0: bits 7:1, all four)
  std::uint32_t ccr_ = 0;
  std::uint32_t cpacr_ = 0;
  std::uint32_t cfsr_ = 0;
  std::uint32_t hfsr_ = 0;
  std::uint32_t mmfar_ = 0;
  std::uint32_t bfar_ = 0;
  std::uint32_t demcr_ = 0;
  std::uint32_t fpccr_ = 0;
  std::uint32_t fpcar_ = 0;
  std::uint32_t fpdscr_ = 0;
};

}  // namespace potlamp::sim
