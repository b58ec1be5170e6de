#include "sim/cortex_m4/nvic_model.h"

#include <bit>
#include <utility>

#include "cpu/cortex_m4_registers.h"
#include "sim/engine/register_lanes.h"

namespace potlamp::sim {

namespace cm = potlamp::cortex_m4;

namespace {

constexpr std::uint32_t kIctr = cm::ICTR;
constexpr std::uint32_t kCpuid = cm::SCB_CPUID;
constexpr std::uint32_t kScr = cm::SCB_SCR;
constexpr std::uint32_t kCcr = cm::SCB_CCR;
constexpr std::uint32_t kShpr1 = cm::SCB_SHPR1;
constexpr std::uint32_t kCpuidCortexM4r0p1 = 0x410FC241u;
// CCR: NONBASETHRDENA, USERSETMPEND, UNALIGN_TRP, DIV_0_TRP, BFHFNMIGN, STKALIGN.
constexpr std::uint32_t kCcrWritable = 0x31Bu;
constexpr std::uint32_t kShcsrEnables =
    cm::SCB_SHCSR_MEMFAULTENA | cm::SCB_SHCSR_BUSFAULTENA | cm::SCB_SHCSR_USGFAULTENA;
constexpr unsigned kMemManage = 4;
constexpr unsigned kBusFault = 5;
constexpr unsigned kUsageFault = 6;
constexpr std::uint32_t kAircrVectKey = 0x05FAu;
constexpr std::uint32_t kAircrVectKeyStat = 0xFA05u;
constexpr std::uint32_t kAircrPrigroupMask = 7u << 8;
constexpr std::uint32_t kIcsrRetToBase = 1u << 11;
constexpr std::uint32_t kIcsrVectPendingShift = 12;
constexpr std::uint32_t kIcsrIsrPending = 1u << 22;
constexpr std::uint32_t kIprEnd = cm::NVIC_IPR + NvicModel::kIrqCount;

// Four implemented priority bits: the lower four read as zero.
constexpr std::uint8_t implemented(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & NvicModel::kPriorityBits);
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
  group_mask_ = 0xFFu;
  scr_ = 0;
  ccr_ = cm::SCB_CCR_STKALIGN;
  cpacr_ = 0;
  cfsr_ = hfsr_ = mmfar_ = bfar_ = 0;
  demcr_ = 0;
  fpccr_ = cm::FPCCR_RESET;
  fpcar_ = fpdscr_ = 0;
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

void NvicModel::activate(unsigned n) {
  if (n >= kExceptionCount || active(n)) return;
  clear(pending_, n);
  set(active_, n);
  priority_below_[active_depth_] = static_cast<std::uint16_t>(active_priority_);
  active_stack_[active_depth_++] = static_cast<std::uint8_t>(n);
  if (priority_[n] < active_priority_) active_priority_ = priority_[n];
  refresh_most_urgent();
  update_deliverable();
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
    case cm::SCB_SHCSR:
      return shcsr();
    case cm::SCB_CFSR:
      return cfsr_;
    case cm::SCB_HFSR:
      return hfsr_;
    case cm::SCB_MMFAR:
      return mmfar_;
    case cm::SCB_BFAR:
      return bfar_;
    case cm::DEMCR:
      return demcr_;
    case cm::FPCCR:
      return fpccr_;
    case cm::FPCAR:
      return fpcar_;
    case cm::FPDSCR:
      return fpdscr_;
    default:
      return 0;
  }
}

// The enables over the active and pending state of the system exceptions.
std::uint32_t NvicModel::shcsr() const {
  std::uint32_t value = 0;
  if (enabled(kMemManage)) value |= cm::SCB_SHCSR_MEMFAULTENA;
  if (enabled(kBusFault)) value |= cm::SCB_SHCSR_BUSFAULTENA;
  if (enabled(kUsageFault)) value |= cm::SCB_SHCSR_USGFAULTENA;
  const struct {
    unsigned exception;
    unsigned bit;
    bool active;
  } bits[] = {{kMemManage, 0, true},
              {kBusFault, 1, true},
              {kUsageFault, 3, true},
              {cm::EXC_SVCALL, 7, true},
              {12, 8, true},
              {cm::EXC_PENDSV, 10, true},
              {cm::EXC_SYSTICK, 11, true},
              {kUsageFault, 12, false},
              {kMemManage, 13, false},
              {kBusFault, 14, false},
              {cm::EXC_SVCALL, 15, false}};
  for (const auto &b : bits)
    if (b.active ? active(b.exception) : pending(b.exception)) value |= 1u << b.bit;
  return value;
}

bool NvicModel::trace_enabled() const {
  return (demcr_ & cm::DEMCR_TRCENA) != 0;
}

void NvicModel::record_fault(std::uint32_t cfsr, std::uint32_t hfsr) {
  cfsr_ |= cfsr;
  hfsr_ |= hfsr;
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
      // The reserved bytes (exceptions 7-10 and 13) read as zero.
      const bool reserved = (exception >= 7 && exception <= 10) || exception == 13;
      if ((lanes >> (8 * i)) & 0xFFu && !reserved) priority_[exception] = implemented(value >> (8 * i));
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
      if (lanes == 0xFFFFFFFFu && (value >> 16) == kAircrVectKey) {
        aircr_prigroup_ = value & kAircrPrigroupMask;
        group_mask_ = (0xFFu << ((aircr_prigroup_ >> 8) + 1)) & 0xFFu;
      }
      return;
    case kScr:
      scr_ = (scr_ & ~lanes) | (bits & 0x16u);  // SLEEPONEXIT, SLEEPDEEP, SEVONPEND
      return;
    case kCcr:
      ccr_ = (ccr_ & ~(lanes & kCcrWritable)) | (bits & kCcrWritable);
      return;
    case cm::SCB_CPACR:
      cpacr_ = (cpacr_ & ~lanes) | (bits & (0xFu << 20));  // only CP10/CP11 exist
      return;
    case cm::SCB_SHCSR:
      // The enables; the active and pending bits are the exceptions' own state, not written here.
      for (const auto &[exception, bit] :
           {std::pair{kMemManage, cm::SCB_SHCSR_MEMFAULTENA}, std::pair{kBusFault, cm::SCB_SHCSR_BUSFAULTENA},
            std::pair{kUsageFault, cm::SCB_SHCSR_USGFAULTENA}}) {
        if ((lanes & bit) == 0) continue;
        if (bits & bit)
          set(enabled_, exception);
        else
          clear(enabled_, exception);
      }
      static_assert(kShcsrEnables == 0x70000u);
      return;
    case cm::SCB_CFSR:
      cfsr_ &= ~bits;  // write one to clear
      return;
    case cm::SCB_HFSR:
      hfsr_ &= ~bits;
      return;
    case cm::SCB_MMFAR:
      mmfar_ = (mmfar_ & ~lanes) | bits;
      return;
    case cm::SCB_BFAR:
      bfar_ = (bfar_ & ~lanes) | bits;
      return;
    case cm::DEMCR:
      demcr_ = (demcr_ & ~lanes) | (bits & 0x010F07F1u);
      return;
    case cm::FPCCR:
      fpccr_ = (fpccr_ & ~(lanes & 0xC0000000u)) | (bits & 0xC0000000u);  // ASPEN, LSPEN
      return;
    case cm::FPCAR:
      fpcar_ = (fpcar_ & ~lanes) | (bits & ~7u);
      return;
    case cm::FPDSCR:
      fpdscr_ = (fpdscr_ & ~lanes) | (bits & 0x07C00000u);  // AHP, DN, FZ, RMode
      return;
    default:
      return;
  }
}

std::uint32_t NvicModel::read(std::uint32_t address, unsigned bytes) {
  return read_lanes(address, read_word(address & ~3u), bytes);
}

void NvicModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const std::uint32_t word = address & ~3u;
  // ICSR and STIR only set or clear pending states, which keep the cached answer exact
  // themselves; enables and priorities change it in any direction: work it out again.
  const bool arbitration_changes = word != cm::SCB_ICSR && word != cm::NVIC_STIR;
  const Lanes lanes = write_lanes(address, value, bytes);
  write_word(word, lanes.value, lanes.mask);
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
