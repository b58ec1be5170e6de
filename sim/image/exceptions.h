// ARMv7-M exception entry and return for the Unicorn core, which takes no exception itself:
// the 8-word frame (26 words with the FP context), the alignment word, EXC_RETURN, the choice of
// stack, tail-chaining, and the priority rules (the NVIC model's arbitration with BASEPRI,
// PRIMASK, FAULTMASK and the active levels). Faults escalate as on the part: to their own
// handler (MemManage, BusFault, UsageFault) when SHCSR enables it and its priority preempts, else
// to HardFault with HFSR.FORCED; CFSR, HFSR, MMFAR and BFAR say which fault it was. A fault that
// HardFault cannot preempt locks the core up. The engine's register accesses obey the running
// code's privilege, so entry and return lift it for their own accesses of the banked registers.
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
  fetch_error,            // BusFault IBUSERR: code from no memory
  execute_never,          // MemManage IACCVIOL: code from an execute-never region
  data_error,             // BusFault PRECISERR on a load or store to no memory (BFAR)
  imprecise_data_error,   // BusFault IMPRECISERR: a register served by no model, or unclocked
  stacking_error,         // BusFault STKERR while stacking an exception frame
  unstacking_error,       // BusFault UNSTKERR while unstacking one
  vector_error,           // the vector table entry cannot be read: HardFault VECTTBL
  breakpoint,             // BKPT with no debugger: HardFault DEBUGEVT
  svc_not_taken,          // SVC whose priority does not preempt: HardFault FORCED
};
const char *fault_name(Fault fault);

// Where the core stopped for good.
struct Lockup {
  Fault fault;
  std::uint32_t pc;                      // of the fault that HardFault could not take
  std::optional<std::uint32_t> address;  // the data address of a bus fault
  std::uint32_t cfsr = 0;                // the fault status registers then
  std::uint32_t hfsr = 0;
};

class ExceptionUnit {
 public:
  static constexpr unsigned kHardFault = 3;
  static constexpr unsigned kMemManage = 4;
  static constexpr unsigned kBusFault = 5;
  static constexpr unsigned kUsageFault = 6;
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
  // SVC #imm has run: PC is the instruction after it.
  void supervisor_call();
  // The core branched to an EXC_RETURN value in handler mode: PC holds it without bit 0. True
  // when it went back to thread mode (where SCR.SLEEPONEXIT sends the core to sleep).
  bool exception_return();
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
  // The masks and the mode: what decides whether an exception preempts.
  struct MaskState {
    std::uint32_t primask;
    std::uint32_t faultmask;
    std::uint32_t basepri;
    std::uint32_t ipsr;
    std::uint32_t control;
  };
  // The masks as they mask: in unprivileged thread mode the engine reads PRIMASK, FAULTMASK and
  // BASEPRI as 0 (as the thread's own MRS does), so there they are read with privilege.
  MaskState mask_state() const;
  MaskState masking(MaskState engine_view) const;
  // -1 for HardFault or FAULTMASK, else the NVIC's execution priority (256: thread mode,
  // nothing masked) with PRIMASK counted as 0.
  int execution_priority(const MaskState &state) const;
  int execution_priority() const { return execution_priority(mask_state()); }
  static std::uint8_t basepri(const MaskState &state) { return static_cast<std::uint8_t>(state.basepri); }
  // take_pending() with the masks read already.
  bool take_pending(std::uint32_t return_address, const MaskState &state);
  // The exception that preempts under `state`, taken from the NVIC (it is active from then on);
  // -1 when none does.
  int take_preempting(const MaskState &state);
  std::uint8_t raw_basepri() const { return static_cast<std::uint8_t>(core_.reg(UC_ARM_REG_BASEPRI)); }
  // In unprivileged thread mode clears CONTROL.nPRIV, so that the engine lets the unit read and
  // write MSP, PSP, the masks and CONTROL; true when it did (drop_privilege() sets it again).
  bool lift_privilege() const;
  void drop_privilege() const;
  // Stacks the frame on the current stack and vectors to `n`. False when it locked up.
  bool enter(unsigned n, std::uint32_t return_address) { return enter(n, return_address, mask_state()); }
  // The same with the masks and the mode as they are now.
  bool enter(unsigned n, std::uint32_t return_address, const MaskState &state);
  // Adds to `writes` what puts the core in handler mode at `n` with PC at its vector (EXC_RETURN
  // in LR by then), with the mode flags rebuilt from `nzcv`, the condition flags as they are.
  // The caller makes the writes.
  bool vector_to(unsigned n, RegisterWrites &writes, std::uint32_t nzcv);
  void escalate(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address);
  // The handler that takes `fault` now: its own when enabled and preempting, else HardFault
  // (-1: none, the core locks up). Records the fault status.
  int handler_for(Fault fault, std::optional<std::uint32_t> address);
  // ExceptionReturn's own faults: taken on the frame that is already stacked.
  void return_fault(Fault fault, std::uint32_t exc_return);
  void lock_up(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address);
  void notify(unsigned n, bool entered) const;
  // True when back in thread mode. `control`, `msp` and `psp` as the return found them.
  bool unstack(std::uint32_t exc_return, std::uint32_t control, std::uint32_t msp, std::uint32_t psp);

  UnicornCore &core_;
  NvicModel &nvic_;
  bool hardfault_active_ = false;
  bool thumb_cleared_ = false;  // an INVSTATE fault of a return to a frame with T clear
  std::optional<Lockup> lockup_;
  std::uint64_t entries_ = 0;
  std::uint64_t entries_since_thread_ = 0;
};

}  // namespace potlamp::sim::image
