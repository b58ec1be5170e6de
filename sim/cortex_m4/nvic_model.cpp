#include "sim/cortex_m4/nvic_model.h"

#include <bit>

#include "cpu/cortex_m4_registers.h"

namespace potlamp::sim {

namespace cm = potlamp::cortex_m4;

namespace {

constexpr std::uint32_t kIctr = 0xE000E004u;
constexpr std::uint32_t kCpuid = 0xE000ED00u;
constexpr std::uint32_t kScr = 0xE000ED10u;
constexpr std::uint32_t kCcr = 0xE000ED14u;
constexpr std::uint32_t kShpr1 = 0xE000ED18u;
constexpr std::uint32_t kCpuidCortexM4r0p1 = 0x410FC241u;
constexpr std::uint32_t kAircrVectKey = 0x05FAu;
constexpr std::uint32_t kAircrVectKeyStat = 0xFA05u;
constexpr std::uint32_t kAircrPrigroupMask = 7u << 8;
constexpr std::uint32_t kIcsrRetToBase = 1u << 11;
constexpr std::uint32_t kIcsrVectPendingShift = 12;
constexpr std::uint32_t kIcsrIsrPending = 1u << 22;
constexpr std::uint32_t kIprEnd = cm::NVIC_IPR + NvicModel::kIrqCount;

// Three implemented priority bits: the lower five read as zero.
constexpr std::uint8_t implemented(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xE0u);
}

// Index of a 32-bit register in a bank of eight words starting at `bank`, or -1.
int bank_word(std::uint32_t address, std::uint32_t bank) {
  if (address < bank || address >= bank + 32u) return -1;
  return static_cast<int>((address - bank) / 4u);
}

}  // namespace

void NvicModel::reset() {
  most_urgent_ = -1;
  basepri_ = 0;
  deliverable_ = false;
  pending_ = {};
  active_ = {};
  enabled_ = {};
  priority_ = {};
  lines_ = {};
  active_depth_ = 0;
  active_priority_ = kThreadPriority;
  priority_below_ = {};
  vtor_ = 0;
  aircr_prigroup_ = 0;
  scr_ = 0;
  ccr_ = 0;
  cpacr_ = 0;
  set(enabled_, cm::EXC_SVCALL);
  set(enabled_, 12);  // DebugMonitor
  set(enabled_, cm::EXC_PENDSV);
  set(enabled_, cm::EXC_SYSTICK);
}

std::uint32_t NvicModel::irq_word(const Bits &bits, unsigned word) {
  // IRQ bit i of `word` is exception 16 + 32 * word + i: 16 bits from one word, 16 from the next.
  const unsigned first = cm::FIRST_IRQ_VECTOR + 32u * word;
  std::uint32_t low = bits[first / 32] >> 16;
  std::uint32_t high = first / 32 + 1 < kWords ? bits[first / 32 + 1] << 16 : 0;
  return low | high;
}

void NvicModel::set_irq_bits(Bits &bits, unsigned word, std::uint32_t mask) {
  const unsigned first = cm::FIRST_IRQ_VECTOR + 32u * word;
  bits[first / 32] |= mask << 16;
  if (first / 32 + 1 < kWords) bits[first / 32 + 1] |= mask >> 16;
}

void NvicModel::clear_irq_bits(Bits &bits, unsigned word, std::uint32_t mask) {
  const unsigned first = cm::FIRST_IRQ_VECTOR + 32u * word;
  bits[first / 32] &= ~(mask << 16);
  if (first / 32 + 1 < kWords) bits[first / 32 + 1] &= ~(mask >> 16);
}

void NvicModel::set_line(unsigned irq, bool asserted) {
  if (irq >= kIrqCount) return;
  lines_[irq] = asserted;
  // The NVIC latches the request: lowering the line later leaves the IRQ pending.
  if (asserted) mark_pending(cm::FIRST_IRQ_VECTOR + irq);
}

void NvicModel::set_pending(unsigned exception) {
  if (exception < kExceptionCount) mark_pending(exception);
}

// Becoming pending can only make `n` the new most urgent candidate, so the answer stays exact
// without a rescan (the common case: a tick, a switch request, a peripheral line).
void NvicModel::mark_pending(unsigned n) {
  set(pending_, n);
  if (!enabled(n)) return;
  const int best = most_urgent_;
  if (best < 0 || priority_[n] < priority_[best] || (priority_[n] == priority_[best] && int(n) < best)) {
    most_urgent_ = static_cast<int>(n);
    update_deliverable();
  }
}

void NvicModel::refresh_active_priority() {
  active_priority_ = kThreadPriority;
  for (unsigned i = 0; i < active_depth_; ++i) {
    priority_below_[i] = static_cast<std::uint16_t>(active_priority_);
    if (priority_[active_stack_[i]] < active_priority_) active_priority_ = priority_[active_stack_[i]];
  }
}

void NvicModel::refresh_most_urgent() {
  // Mostly nothing else is pending once one has been taken, and the words without a candidate
  // are passed over first. Word by word on purpose: one of them was just written, and a wider
  // load across it would wait for that store to reach the cache.
  unsigned w = 0;
  while (w < kWords && (pending_[w] & enabled_[w]) == 0) ++w;
  int best = -1;
  unsigned best_priority = kThreadPriority;
  for (; w < kWords; ++w) {
    std::uint32_t candidates = pending_[w] & enabled_[w];
    while (candidates != 0) {
      unsigned n = 32u * w + static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      // Scanning upwards, a strictly smaller value is needed to win: ties go to the lower number.
      if (priority_[n] < best_priority) {
        best_priority = priority_[n];
        best = static_cast<int>(n);
      }
    }
  }
  most_urgent_ = best;
}

// Called only while deliverable_: most_urgent_ is the one to take.
int NvicModel::take_most_urgent() {
  const int n = most_urgent_;
  clear(pending_, static_cast<unsigned>(n));
  set(active_, static_cast<unsigned>(n));
  priority_below_[active_depth_] = static_cast<std::uint16_t>(active_priority_);
  active_stack_[active_depth_++] = static_cast<std::uint8_t>(n);
  if (priority_[n] < active_priority_) active_priority_ = priority_[n];
  refresh_most_urgent();
  update_deliverable();
  return n;
}

void NvicModel::exception_return(int n) {
  if (n < 0 || static_cast<unsigned>(n) >= kExceptionCount || !active(static_cast<unsigned>(n))) return;
  clear(active_, static_cast<unsigned>(n));
  // Normally the running (last taken) exception returns; search otherwise so the stack stays exact.
  if (active_stack_[active_depth_ - 1] == n) {
    active_priority_ = priority_below_[--active_depth_];
  } else {
    for (unsigned i = active_depth_; i-- > 0;) {
      if (active_stack_[i] == n) {
        for (unsigned j = i; j + 1 < active_depth_; ++j) active_stack_[j] = active_stack_[j + 1];
        --active_depth_;
        break;
      }
    }
    refresh_active_priority();
  }
  unsigned irq = static_cast<unsigned>(n) - cm::FIRST_IRQ_VECTOR;
  if (static_cast<unsigned>(n) >= cm::FIRST_IRQ_VECTOR && lines_[irq]) mark_pending(static_cast<unsigned>(n));
  update_deliverable();  // the execution priority went down
}

void NvicModel::clear_pending_irqs(unsigned word, std::uint32_t mask) {
  clear_irq_bits(pending_, word, mask);
  // A line that is still asserted requests again at once, unless its handler is running (then it
  // re-pends when the handler returns).
  for (unsigned i = 0; i < 32; ++i) {
    unsigned irq = 32u * word + i;
    if ((mask >> i) & 1u && irq < kIrqCount && lines_[irq] && !active(cm::FIRST_IRQ_VECTOR + irq))
      set(pending_, cm::FIRST_IRQ_VECTOR + irq);
  }
}

std::uint32_t NvicModel::read_word(std::uint32_t address) const {
  constexpr unsigned kIrqWords = kIrqCount / 32;
  if (int w = bank_word(address, cm::NVIC_ISER); w >= 0)
    return w < int(kIrqWords) ? irq_word(enabled_, w) : 0;
  if (int w = bank_word(address, cm::NVIC_ICER); w >= 0)
    return w < int(kIrqWords) ? irq_word(enabled_, w) : 0;
  if (int w = bank_word(address, cm::NVIC_ISPR); w >= 0)
    return w < int(kIrqWords) ? irq_word(pending_, w) : 0;
  if (int w = bank_word(address, cm::NVIC_ICPR); w >= 0)
    return w < int(kIrqWords) ? irq_word(pending_, w) : 0;
  if (int w = bank_word(address, cm::NVIC_IABR); w >= 0) return w < int(kIrqWords) ? irq_word(active_, w) : 0;
  if (address >= cm::NVIC_IPR && address < kIprEnd) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
      value |= std::uint32_t{priority_[16 + address - cm::NVIC_IPR + i]} << (8 * i);
    return value;
  }
  if (address >= kShpr1 && address < cm::SCB_SHPR3 + 4u) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) value |= std::uint32_t{priority_[4 + address - kShpr1 + i]} << (8 * i);
    return value;
  }
  switch (address) {
    case kIctr:
      return kIrqCount / 32 - 1;
    case kCpuid:
      return kCpuidCortexM4r0p1;
    case cm::SCB_ICSR: {
      std::uint32_t value = 0;
      if (active_depth_ > 0) value |= active_stack_[active_depth_ - 1];
      if (active_depth_ == 1) value |= kIcsrRetToBase;
      if (int n = most_urgent_; n > 0) value |= std::uint32_t(n) << kIcsrVectPendingShift;
      for (unsigned w = 0; w < kIrqCount / 32; ++w)
        if (irq_word(pending_, w) != 0) value |= kIcsrIsrPending;
      if (pending(cm::EXC_PENDSV)) value |= cm::SCB_ICSR_PENDSVSET;
      if (pending(cm::EXC_SYSTICK)) value |= cm::SCB_ICSR_PENDSTSET;
      return value;
    }
    case cm::SCB_VTOR:
      return vtor_;
    case cm::SCB_AIRCR:
      return (kAircrVectKeyStat << 16) | aircr_prigroup_;
    case kScr:
      return scr_;
    case kCcr:
      return ccr_;
    case cm::SCB_CPACR:
      return cpacr_;
    default:
      return 0;
  }
}

void NvicModel::write_word(std::uint32_t address, std::uint32_t value, std::uint32_t lanes) {
  constexpr unsigned kIrqWords = kIrqCount / 32;
  const std::uint32_t bits = value & lanes;
  // ICSR first: every context-switch request writes it.
  if (address == cm::SCB_ICSR) {
    const bool clears = bits & (cm::SCB_ICSR_PENDSVCLR | cm::SCB_ICSR_PENDSTCLR);
    // Clear wins over set when both are written, as on the processor.
    if (bits & cm::SCB_ICSR_PENDSVCLR)
      clear(pending_, cm::EXC_PENDSV);
    else if (bits & cm::SCB_ICSR_PENDSVSET)
      mark_pending(cm::EXC_PENDSV);
    if (bits & cm::SCB_ICSR_PENDSTCLR)
      clear(pending_, cm::EXC_SYSTICK);
    else if (bits & cm::SCB_ICSR_PENDSTSET)
      mark_pending(cm::EXC_SYSTICK);
    if (clears) rearbitrate();
    return;
  }
  if (int w = bank_word(address, cm::NVIC_ISER); w >= 0) {
    if (w < int(kIrqWords)) set_irq_bits(enabled_, w, bits);
    return;
  }
  if (int w = bank_word(address, cm::NVIC_ICER); w >= 0) {
    if (w < int(kIrqWords)) clear_irq_bits(enabled_, w, bits);
    return;
  }
  if (int w = bank_word(address, cm::NVIC_ISPR); w >= 0) {
    if (w < int(kIrqWords)) set_irq_bits(pending_, w, bits);
    return;
  }
  if (int w = bank_word(address, cm::NVIC_ICPR); w >= 0) {
    if (w < int(kIrqWords)) clear_pending_irqs(w, bits);
    return;
  }
  if (address >= cm::NVIC_IPR && address < kIprEnd) {
    for (unsigned i = 0; i < 4; ++i)
      if ((lanes >> (8 * i)) & 0xFFu)
        priority_[16 + address - cm::NVIC_IPR + i] = implemented(value >> (8 * i));
    return;
  }
  if (address >= kShpr1 && address < cm::SCB_SHPR3 + 4u) {
    for (unsigned i = 0; i < 4; ++i) {
      unsigned exception = 4 + address - kShpr1 + i;
      if ((lanes >> (8 * i)) & 0xFFu) priority_[exception] = implemented(value >> (8 * i));
    }
    return;
  }
  switch (address) {
    case cm::NVIC_STIR:
      if ((value & 0x1FFu) < kIrqCount) mark_pending(cm::FIRST_IRQ_VECTOR + (value & 0x1FFu));
      return;
    case cm::SCB_VTOR:
      vtor_ = ((vtor_ & ~lanes) | bits) & 0xFFFFFF80u;
      return;
    case cm::SCB_AIRCR:
      // Ignored without the key; system reset requests are not modelled.
      if (lanes == 0xFFFFFFFFu && (value >> 16) == kAircrVectKey)
        aircr_prigroup_ = value & kAircrPrigroupMask;
      return;
    case kScr:
      scr_ = (scr_ & ~lanes) | bits;
      return;
    case kCcr:
      ccr_ = (ccr_ & ~lanes) | bits;
      return;
    case cm::SCB_CPACR:
      cpacr_ = (cpacr_ & ~lanes) | (bits & (0xFu << 20));  // only CP10/CP11 exist
      return;
    default:
      return;
  }
}

std::uint32_t NvicModel::read(std::uint32_t address, unsigned bytes) {
  std::uint32_t word = read_word(address & ~3u);
  if (bytes == 4) return word;
  return (word >> (8 * (address & 3u))) & 0xFFu;
}

void NvicModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const std::uint32_t word = address & ~3u;
  // ICSR and STIR only set or clear pending states, which keep the cached answer exact
  // themselves; enables and priorities change it in any direction: work it out again.
  const bool arbitration_changes = word != cm::SCB_ICSR && word != cm::NVIC_STIR;
  if (bytes == 4) {
    write_word(word, value, 0xFFFFFFFFu);
  } else {
    unsigned shift = 8 * (address & 3u);
    write_word(word, (value & 0xFFu) << shift, 0xFFu << shift);
  }
  if (arbitration_changes) {
    refresh_active_priority();  // the priority of an active exception may change
    rearbitrate();
  }
}

void NvicModel::rearbitrate() {
  refresh_most_urgent();
  update_deliverable();
}

}  // namespace potlamp::sim
