// The Cortex-M4 System Control Space (0xE000E000..0xE000EFFF, without SysTick): the NVIC and the
// System Control Block registers that the kernel uses, and the processor's exception arbitration.
#pragma once

#include <array>
#include <cstdint>

#include "sim/machine.h"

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
  // Priority register value (upper three bits only).
  std::uint8_t priority(unsigned exception) const { return priority_[exception]; }

  // True when the cached state already shows that take_exception(basepri) takes nothing: no
  // exception pending and enabled, or the most urgent one masked. The host port asks at every
  // platform call, so this stays a few loads.
  bool surely_none(std::uint8_t basepri) const {
    const int n = most_urgent_;
    if (n == kNoneReady) return true;
    if (n == kUnknown) return false;
    const unsigned masked_from = (basepri & 0xE0u) != 0 ? (basepri & 0xE0u) : kThreadPriority;
    return priority_[n] >= masked_from || priority_[n] >= active_priority_;
  }

  // The processor's decision at an instruction boundary: the pending, enabled exception with the
  // most urgent priority (ties: the lower number), if it is more urgent than the current
  // execution priority (active exceptions and a non-zero BASEPRI). Taking it makes it active and
  // clears its pending state. Returns -1 when none is taken.
  int take_exception(std::uint8_t basepri);
  // The exception that take_exception(basepri) would take, without taking it; -1 when none.
  int exception_ready(std::uint8_t basepri) const {
    const int n = most_urgent_pending();
    return n >= 0 && priority_[n] < execution_priority(basepri) ? n : -1;
  }
  // The handler of exception `n` has returned.
  void exception_return(int n);
  // 256 in thread mode with nothing masked, else the most urgent of active priorities and BASEPRI.
  unsigned execution_priority(std::uint8_t basepri) const;

 private:
  static constexpr unsigned kWords = (kExceptionCount + 31) / 32;
  using Bits = std::array<std::uint32_t, kWords>;
  static bool test(const Bits &bits, unsigned n) {
    return n < kExceptionCount && (bits[n / 32] >> (n % 32)) & 1u;
  }
  static void set(Bits &bits, unsigned n) { bits[n / 32] |= 1u << (n % 32); }
  static void clear(Bits &bits, unsigned n) { bits[n / 32] &= ~(1u << (n % 32)); }

  // 32 IRQ bits of word `word` of an exception bit set (IRQ 0 is exception 16).
  static std::uint32_t irq_word(const Bits &bits, unsigned word);
  static void set_irq_bits(Bits &bits, unsigned word, std::uint32_t mask);
  static void clear_irq_bits(Bits &bits, unsigned word, std::uint32_t mask);

  std::uint32_t read_word(std::uint32_t address) const;
  // `lanes` marks the bytes that the access writes (a byte access writes one lane).
  void write_word(std::uint32_t address, std::uint32_t value, std::uint32_t lanes);
  void clear_pending_irqs(unsigned word, std::uint32_t mask);
  int most_urgent_pending() const {
    if (most_urgent_ == kUnknown) refresh_most_urgent();
    return most_urgent_;
  }
  void refresh_most_urgent() const;
  void mark_pending(unsigned n);

  Bits pending_{};
  Bits active_{};
  Bits enabled_{};  // system exceptions are always enabled
  std::array<std::uint8_t, kExceptionCount> priority_{};
  std::array<bool, kIrqCount> lines_{};
  // Active exceptions in the order they were taken (nesting); the last one is running.
  std::array<std::uint8_t, kExceptionCount> active_stack_{};
  unsigned active_depth_ = 0;
  unsigned active_priority_ = 256;  // most urgent priority among active exceptions (256: none)
  void refresh_active_priority();

  // most_urgent_pending() is asked at every platform call; it is worked out again only after
  // something changed.
  static constexpr unsigned kThreadPriority = 256;
  static constexpr int kNoneReady = -1;
  static constexpr int kUnknown = -2;
  mutable int most_urgent_ = kUnknown;

  std::uint32_t vtor_ = 0;
  std::uint32_t aircr_prigroup_ = 0;
  std::uint32_t scr_ = 0;
  std::uint32_t ccr_ = 0;
  std::uint32_t cpacr_ = 0;
};

}  // namespace potlamp::sim
