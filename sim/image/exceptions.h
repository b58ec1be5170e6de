// ARMv7-M exception entry and return for the Unicorn core, which takes no exception itself:
// the 8-word frame (26 words with the FP context), the alignment word, EXC_RETURN, the choice of
// stack, tail-chaining, and the priority rules (the NVIC model's arbitration with BASEPRI,
// PRIMASK, FAULTMASK and the active levels). Faults escalate as on the part: to their own
// handler when it is enabled and may preempt, else to HardFault; a fault that HardFault cannot
// preempt locks the core up.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/image/unicorn_core.h"

namespace potlamp::sim {
class NvicModel;
}

namespace potlamp::sim::image {

enum class Fault : std::uint8_t {
  undefined_instruction,  // UsageFault UNDEFINSTR
  invalid_state,          // UsageFault INVSTATE (a jump without the Thumb bit)
  invalid_return,         // UsageFault INVPC (a bad EXC_RETURN)
  unaligned,              // UsageFault UNALIGNED
  no_coprocessor,         // UsageFault NOCP
  divide_by_zero,         // UsageFault DIVBYZERO
  fetch_error,            // BusFault IBUSERR / MemManage IACCVIOL: code from no memory
  data_error,             // BusFault on a load or store (unmapped, unserved or unclocked)
  stacking_error,         // BusFault STKERR while stacking an exception frame
  vector_error,           // the vector table entry cannot be read
  breakpoint,             // BKPT with no debugger: HardFault DEBUGEVT
};
const char *fault_name(Fault fault);

// Where the core stopped for good.
struct Lockup {
  Fault fault;
  std::uint32_t pc;                      // of the fault that HardFault could not take
  std::optional<std::uint32_t> address;  // the data address of a bus fault
};

class ExceptionUnit {
 public:
  static constexpr unsigned kHardFault = 3;
  static constexpr unsigned kSvcall = 11;

  ExceptionUnit(UnicornCore &core, NvicModel &nvic) : core_(core), nvic_(nvic) {}
  void reset() {
    hardfault_active_ = false;
    lockup_.reset();
    entries_ = 0;
    entries_since_thread_ = 0;
  }

  // At an instruction boundary: takes the exception that preempts now, if any (the most urgent
  // pending and enabled one above the execution priority), `return_address` being the next
  // instruction. True when one was taken.
  bool take_pending(std::uint32_t return_address);
  // What WFI waits for: an exception that would preempt if PRIMASK were clear.
  bool wakes_from_sleep() const;
  // SVC #imm has run; `return_address` is the instruction after it.
  void supervisor_call(std::uint32_t return_address);
  // The core branched to an EXC_RETURN value in handler mode.
  void exception_return(std::uint32_t exc_return);
  // A synchronous fault of the instruction at `pc` (the engine reports the start of its basic
  // block: see the README). Enters the handler the part would run, or locks up.
  void fault(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address = std::nullopt);

  const std::optional<Lockup> &lockup() const { return lockup_; }
  bool in_handler() const { return core_.reg(UC_ARM_REG_IPSR) != 0; }
  // Exception entries since reset (tail-chained ones included).
  std::uint64_t entries() const { return entries_; }
  // Entries since the core last returned to thread mode: a handler whose source is never
  // cleared makes them grow without end.
  std::uint64_t entries_since_thread() const { return entries_since_thread_; }
  // The exception that ran last (IPSR), for reports.
  unsigned current() const { return core_.reg(UC_ARM_REG_IPSR) & 0x1FFu; }

 private:
  // -1 for HardFault or FAULTMASK, else the NVIC's execution priority (256: thread mode,
  // nothing masked) with PRIMASK counted as 0.
  int execution_priority() const;
  std::uint8_t basepri() const { return static_cast<std::uint8_t>(core_.reg(UC_ARM_REG_BASEPRI)); }
  // Stacks the frame on the current stack and vectors to `n`. False when it locked up.
  bool enter(unsigned n, std::uint32_t return_address);
  // Handler mode at `n` with PC at its vector; EXC_RETURN already in LR.
  bool vector_to(unsigned n);
  void escalate(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address);
  void lock_up(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address);
  void notify(unsigned n, bool entered) const;
  void unstack(std::uint32_t exc_return);

  UnicornCore &core_;
  NvicModel &nvic_;
  bool hardfault_active_ = false;
  std::optional<Lockup> lockup_;
  std::uint64_t entries_ = 0;
  std::uint64_t entries_since_thread_ = 0;
};

}  // namespace potlamp::sim::image
