#include "sim/image/exceptions.h"

#include <array>
#include <cstdio>

#include "cpu/cortex_m4_registers.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"
#include "sim/image/memory_map.h"

namespace potlamp::sim::image {

namespace {

namespace cm = potlamp::cortex_m4;

constexpr std::uint32_t kControlNpriv = 1u << 0;
constexpr std::uint32_t kControlSpsel = 1u << 1;
constexpr std::uint32_t kControlFpca = 1u << 2;
constexpr std::uint32_t kXpsrRealigned = 1u << 9;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr std::uint32_t kXpsrNzcv = 0xF0000000u;
constexpr std::uint32_t kIpsrMask = 0x1FFu;
constexpr std::uint32_t kBasicFrameWords = 8;
constexpr std::uint32_t kFpFrameWords = 26;  // + s0-s15, FPSCR and a reserved word

// EXC_RETURN bits: 4 set = no FP context in the frame, 3 set = back to thread mode,
// 2 set = the frame is on the process stack.
constexpr std::uint32_t kReturnNoFp = 1u << 4;
constexpr std::uint32_t kReturnThread = 1u << 3;
constexpr std::uint32_t kReturnPsp = 1u << 2;
// Handler mode on MSP, thread mode on MSP, thread mode on PSP; each with or without FP frame.
constexpr bool valid_exc_return(std::uint32_t value) {
  for (std::uint32_t legal : {0xFFFFFFE1u, 0xFFFFFFE9u, 0xFFFFFFEDu, 0xFFFFFFF1u, 0xFFFFFFF9u, 0xFFFFFFFDu})
    if (value == legal) return true;
  return false;
}

constexpr int kFrameRegisters[kBasicFrameWords - 2] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                                       UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
// s0-s15 and FPSCR: the FP part of a frame.
constexpr std::array<int, 17> kFpRegisters = {
    UC_ARM_REG_S0,  UC_ARM_REG_S1,  UC_ARM_REG_S2,  UC_ARM_REG_S3,  UC_ARM_REG_S4,   UC_ARM_REG_S5,
    UC_ARM_REG_S6,  UC_ARM_REG_S7,  UC_ARM_REG_S8,  UC_ARM_REG_S9,  UC_ARM_REG_S10,  UC_ARM_REG_S11,
    UC_ARM_REG_S12, UC_ARM_REG_S13, UC_ARM_REG_S14, UC_ARM_REG_S15, UC_ARM_REG_FPSCR};

}  // namespace

const char *fault_name(Fault fault) {
  switch (fault) {
    case Fault::undefined_instruction:
      return "undefined instruction";
    case Fault::invalid_state:
      return "invalid state (a branch to an address without the Thumb bit)";
    case Fault::invalid_return:
      return "invalid exception return";
    case Fault::unaligned:
      return "unaligned access";
    case Fault::no_coprocessor:
      return "no coprocessor";
    case Fault::divide_by_zero:
      return "divide by zero";
    case Fault::fetch_error:
      return "bus fault on instruction fetch";
    case Fault::execute_never:
      return "instruction fetch from an execute-never region";
    case Fault::data_error:
      return "bus fault on data access";
    case Fault::imprecise_data_error:
      return "imprecise bus fault on data access";
    case Fault::stacking_error:
      return "bus fault while stacking an exception frame";
    case Fault::unstacking_error:
      return "bus fault while unstacking an exception frame";
    case Fault::vector_error:
      return "bus fault on a vector table read";
    case Fault::breakpoint:
      return "breakpoint without a debugger";
    case Fault::svc_not_taken:
      return "SVC that could not be taken (its priority does not preempt the execution priority)";
  }
  return "fault";
}

ExceptionUnit::MaskState ExceptionUnit::mask_state() const {
  const auto v = core_.regs(std::array<int, 5>{UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK, UC_ARM_REG_BASEPRI,
                                               UC_ARM_REG_IPSR, UC_ARM_REG_CONTROL});
  return masking(MaskState{v[0], v[1], v[2], v[3], v[4]});
}

ExceptionUnit::MaskState ExceptionUnit::masking(MaskState state) const {
  if (state.ipsr == 0 && (state.control & kControlNpriv) != 0 && lift_privilege()) {
    const auto masks =
        core_.regs(std::array<int, 3>{UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK, UC_ARM_REG_BASEPRI});
    state.primask = masks[0];
    state.faultmask = masks[1];
    state.basepri = masks[2];
    drop_privilege();
  }
  return state;
}

int ExceptionUnit::execution_priority(const MaskState &state) const {
  if (hardfault_active_ || (state.faultmask & 1u) != 0) return -1;
  if ((state.primask & 1u) != 0) return 0;
  return static_cast<int>(nvic_.execution_priority(basepri(state)));
}

bool ExceptionUnit::lift_privilege() const {
  if (core_.reg(UC_ARM_REG_IPSR) != 0) return false;
  const std::uint32_t control = core_.reg(UC_ARM_REG_CONTROL);
  if ((control & kControlNpriv) == 0) return false;
  // Handler mode is privileged whatever nPRIV says, and there a write of CONTROL leaves SPSEL
  // (and so the stack pointer) alone: nPRIV is cleared from there.
  auto &core = const_cast<UnicornCore &>(core_);
  core.set_reg(UC_ARM_REG_IPSR, kHardFault);
  core.refresh_mode_flags();
  core.set_reg(UC_ARM_REG_CONTROL, control & ~kControlNpriv);
  core.set_reg(UC_ARM_REG_IPSR, 0);
  core.refresh_mode_flags();
  return true;
}

void ExceptionUnit::drop_privilege() const {
  auto &core = const_cast<UnicornCore &>(core_);
  core.set_reg(UC_ARM_REG_CONTROL, core_.reg(UC_ARM_REG_CONTROL) | kControlNpriv);
  core.refresh_mode_flags();
}

bool ExceptionUnit::take_pending(std::uint32_t return_address) {
  if (lockup_ || hardfault_active_) return false;
  // The cheapest answers first: with nothing that would preempt even an unmasked core, or that
  // preempts BASEPRI's value as the engine reads it (0 in unprivileged thread mode, which masks
  // nothing), no exception is taken.
  if (nvic_.surely_none(0) || nvic_.surely_none(raw_basepri())) return false;
  return take_pending(return_address, mask_state());
}

bool ExceptionUnit::take_pending(std::uint32_t return_address, const MaskState &state) {
  if (lockup_) return false;
  const int n = take_preempting(state);
  if (n < 0) return false;
  enter(static_cast<unsigned>(n), return_address, state);
  return true;
}

int ExceptionUnit::take_preempting(const MaskState &state) {
  if (hardfault_active_ || (state.primask & 1u) != 0 || (state.faultmask & 1u) != 0) return -1;
  const std::uint8_t mask = basepri(state);
  if (nvic_.surely_none(mask)) return -1;
  return nvic_.take_exception(mask);
}

bool ExceptionUnit::wakes_from_sleep() const {
  if (hardfault_active_ || nvic_.surely_none(0)) return false;  // nothing to wake for, whatever the masks
  return nvic_.exception_ready(basepri(mask_state())) >= 0;
}

void ExceptionUnit::supervisor_call() {
  const auto v = core_.regs(std::array<int, 6>{UC_ARM_REG_PC, UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK,
                                               UC_ARM_REG_BASEPRI, UC_ARM_REG_IPSR, UC_ARM_REG_CONTROL});
  const std::uint32_t return_address = v[0];
  const MaskState state = masking(MaskState{v[1], v[2], v[3], v[4], v[5]});
  // SVC is synchronous: when it cannot preempt at once it escalates to HardFault.
  // The HardFault's frame returns past the SVC, as SVCall's would; a lockup names the SVC.
  if (static_cast<int>(nvic_.group_priority(kSvcall)) >= execution_priority(state)) {
    if (handler_for(Fault::svc_not_taken, std::nullopt) < 0) {
      lock_up(Fault::svc_not_taken, return_address - 2, std::nullopt);
      return;
    }
    hardfault_active_ = true;
    enter(kHardFault, return_address);
    return;
  }
  nvic_.set_pending(kSvcall);
  take_pending(return_address, state);
}

void ExceptionUnit::notify(unsigned n, bool entered) const {
  const Machine &m = Machine::instance();
  for (Observer *o : observers().processor) o->interrupt(m.now(), n, entered);
}

bool ExceptionUnit::enter(unsigned n, std::uint32_t return_address, const MaskState &state) {
  // In unprivileged thread mode the engine reads the stack pointers as 0: privilege is lifted
  // first, and CONTROL read again.
  const bool unprivileged = state.ipsr == 0 && (state.control & kControlNpriv) != 0 && lift_privilege();
  const std::uint32_t control = unprivileged ? core_.reg(UC_ARM_REG_CONTROL) : state.control;
  const bool thread = state.ipsr == 0;
  const bool on_psp = thread && (control & kControlSpsel) != 0;
  const bool fp = (control & kControlFpca) != 0;
  const int sp_register = on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
  const std::uint32_t words = fp ? kFpFrameWords : kBasicFrameWords;
  // The context to stack, in one call.
  const auto v =
      core_.regs(std::array<int, 8>{sp_register, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                                    UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_XPSR});
  const std::uint32_t xpsr = v[7];

  // With CCR.STKALIGN (set at reset) the frame is 8-byte aligned; a stack that was not gets a
  // padding word above the frame, recorded in bit 9 of the stacked xPSR.
  const std::uint32_t unaligned_frame = v[0] - 4 * words;
  const bool realigned = (unaligned_frame & 4u) != 0 && (nvic_.ccr() & cm::SCB_CCR_STKALIGN) != 0;
  const std::uint32_t frame = realigned ? unaligned_frame & ~7u : unaligned_frame;

  // Only the frame's words are written (the reserved one too).
  std::array<std::uint32_t, kFpFrameWords> stacked;
  for (std::uint32_t i = 0; i < kBasicFrameWords - 2; ++i) stacked[i] = v[1 + i];
  stacked[6] = return_address & ~1u;
  stacked[7] = (xpsr | (realigned ? kXpsrRealigned : 0u)) & ~(thumb_cleared_ ? kXpsrThumb : 0u);
  if (fp) {
    core_.read_regs(kFpRegisters.data(), &stacked[8], kFpRegisters.size());
    stacked[kFpFrameWords - 1] = 0;
  }
  const bool stacked_ok = kSram.contains(frame, 4 * words) && core_.write(frame, stacked.data(), 4 * words);

  RegisterWrites writes;
  writes.add(sp_register, frame);
  writes.add(UC_ARM_REG_LR, 0xFFFFFFE1u | (fp ? 0u : kReturnNoFp) | (thread ? kReturnThread : 0u) |
                                (on_psp ? kReturnPsp : 0u));
  // Still in thread mode, so that clearing SPSEL moves the engine onto the main stack. (With
  // both clear already the write would change nothing.)
  if ((control & (kControlSpsel | kControlFpca)) != 0)
    writes.add(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));
  ++entries_;
  ++entries_since_thread_;
  // The condition flags are the xPSR's: the mode flags are rebuilt from them.
  const std::uint32_t nzcv = xpsr & kXpsrNzcv;
  bool entered = false;
  if (!stacked_ok) {
    // A derived fault: HardFault runs on the frame as it is, unless it was HardFault's own entry.
    nvic_.record_fault(cm::CFSR_STKERR, cm::HFSR_FORCED);
    if (n == kHardFault || hardfault_active_) {
      core_.write_regs(writes);
      lock_up(Fault::stacking_error, return_address, frame);
      return false;
    }
    notify(n, true);
    hardfault_active_ = true;
    entered = vector_to(kHardFault, writes, nzcv);
  } else {
    entered = vector_to(n, writes, nzcv);
  }
  core_.write_regs(writes);
  // Handler mode now: nPRIV is set again for the thread to return to.
  if (unprivileged) drop_privilege();
  return entered;
}

bool ExceptionUnit::vector_to(unsigned n, RegisterWrites &writes, std::uint32_t nzcv) {
  const std::uint32_t vtor = nvic_.read(cortex_m4::SCB_VTOR, 4);
  std::uint32_t vector = 0;
  const bool readable = core_.read_word(vtor + 4 * n, &vector);
  writes.add(UC_ARM_REG_IPSR, n);
  writes.add(UC_ARM_REG_APSR_NZCV, nzcv);  // rebuilds the mode flags
  notify(n, true);
  if (!readable || (vector & 1u) == 0) {
    const Fault fault = readable ? Fault::invalid_state : Fault::vector_error;
    nvic_.record_fault(readable ? cm::CFSR_INVSTATE : 0u, readable ? cm::HFSR_FORCED : cm::HFSR_VECTTBL);
    if (n == kHardFault) {
      lock_up(fault, vector, readable ? std::nullopt : std::optional<std::uint32_t>(vtor + 4 * n));
      return false;
    }
    hardfault_active_ = true;
    return vector_to(kHardFault, writes, nzcv);
  }
  writes.add(UC_ARM_REG_PC, vector);  // bit 0 set: the engine takes it as the Thumb state
  return true;
}

namespace {

struct FaultStatus {
  unsigned handler;  // the configurable fault's own exception, or HardFault
  std::uint32_t cfsr;
  std::uint32_t hfsr;  // when it goes to HardFault itself
};

FaultStatus status_of(Fault fault) {
  constexpr unsigned kUsage = ExceptionUnit::kUsageFault, kBus = ExceptionUnit::kBusFault;
  switch (fault) {
    case Fault::undefined_instruction:
      return {kUsage, cm::CFSR_UNDEFINSTR, 0};
    case Fault::invalid_state:
      return {kUsage, cm::CFSR_INVSTATE, 0};
    case Fault::invalid_return:
      return {kUsage, cm::CFSR_INVPC, 0};
    case Fault::unaligned:
      return {kUsage, cm::CFSR_UNALIGNED, 0};
    case Fault::no_coprocessor:
      return {kUsage, cm::CFSR_NOCP, 0};
    case Fault::divide_by_zero:
      return {kUsage, cm::CFSR_DIVBYZERO, 0};
    case Fault::fetch_error:
      return {kBus, cm::CFSR_IBUSERR, 0};
    case Fault::execute_never:
      return {ExceptionUnit::kMemManage, cm::CFSR_IACCVIOL, 0};
    case Fault::data_error:
      return {kBus, cm::CFSR_PRECISERR, 0};
    case Fault::imprecise_data_error:
      return {kBus, 1u << 10, 0};  // IMPRECISERR
    case Fault::stacking_error:
      return {kBus, cm::CFSR_STKERR, 0};
    case Fault::unstacking_error:
      return {kBus, cm::CFSR_UNSTKERR, 0};
    case Fault::vector_error:
      return {ExceptionUnit::kHardFault, 0, cm::HFSR_VECTTBL};
    case Fault::breakpoint:
      return {ExceptionUnit::kHardFault, 0, cm::HFSR_DEBUGEVT};
    case Fault::svc_not_taken:
      return {ExceptionUnit::kHardFault, 0, cm::HFSR_FORCED};
  }
  return {ExceptionUnit::kHardFault, 0, cm::HFSR_FORCED};
}

}  // namespace

int ExceptionUnit::handler_for(Fault fault, std::optional<std::uint32_t> address) {
  const FaultStatus status = status_of(fault);
  std::uint32_t cfsr = status.cfsr;
  if (fault == Fault::data_error && address) {
    cfsr |= cm::CFSR_BFARVALID;
    nvic_.set_bfar(*address);
  }
  const int priority = execution_priority();
  if (status.handler != kHardFault && nvic_.enabled(status.handler) &&
      static_cast<int>(nvic_.group_priority(status.handler)) < priority) {
    nvic_.record_fault(cfsr, 0);
    return static_cast<int>(status.handler);
  }
  // A configurable fault that is disabled or cannot preempt is forced up to HardFault.
  nvic_.record_fault(cfsr, status.handler == kHardFault ? status.hfsr : cm::HFSR_FORCED);
  return priority < 0 ? -1 : static_cast<int>(kHardFault);
}

void ExceptionUnit::escalate(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address) {
  const int handler = handler_for(fault, address);
  if (handler < 0) {
    lock_up(fault, pc, address);
    return;
  }
  if (handler == static_cast<int>(kHardFault)) {
    hardfault_active_ = true;
  } else {
    nvic_.activate(static_cast<unsigned>(handler));
  }
  enter(static_cast<unsigned>(handler), pc);
}

void ExceptionUnit::return_fault(Fault fault, std::uint32_t exc_return) {
  const int handler = handler_for(fault, std::nullopt);
  if (handler < 0) {
    lock_up(fault, exc_return, std::nullopt);
    return;
  }
  if (handler == static_cast<int>(kHardFault)) {
    hardfault_active_ = true;
  } else {
    nvic_.activate(static_cast<unsigned>(handler));
  }
  // No new frame: the handler runs on the one that the failed return left, with LR telling
  // the EXC_RETURN that failed.
  ++entries_;
  ++entries_since_thread_;
  RegisterWrites writes;
  writes.add(UC_ARM_REG_LR, 0xF0000000u | exc_return);
  vector_to(static_cast<unsigned>(handler), writes, core_.reg(UC_ARM_REG_APSR_NZCV));
  core_.write_regs(writes);
}

void ExceptionUnit::fault(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address) {
  if (lockup_) return;
  // Code from the default memory map's execute-never regions is a MemManage fault, not a bus
  // fault, even where registers answer there.
  if (const std::uint32_t at = address.value_or(pc);
      fault == Fault::fetch_error &&
      (at >= cm::XN_DEVICE_START || (at >= cm::XN_PERIPHERAL_START && at <= cm::XN_PERIPHERAL_END)))
    fault = Fault::execute_never;
  escalate(fault, pc, address);
}

void ExceptionUnit::lock_up(Fault fault, std::uint32_t pc, std::optional<std::uint32_t> address) {
  if (!lockup_) lockup_ = Lockup{fault, pc, address, nvic_.cfsr(), nvic_.hfsr()};
}

bool ExceptionUnit::exception_return() {
  const auto v = core_.regs(
      std::array<int, 5>{UC_ARM_REG_PC, UC_ARM_REG_IPSR, UC_ARM_REG_CONTROL, UC_ARM_REG_MSP, UC_ARM_REG_PSP});
  const std::uint32_t exc_return = v[0] | 1u;
  const std::uint32_t control = v[2];
  const unsigned n = v[1] & kIpsrMask;
  if (n == kHardFault) {
    hardfault_active_ = false;
  } else {
    nvic_.exception_return(static_cast<int>(n));
  }
  notify(n, false);

  // Back to thread mode only from the last active exception, to handler mode only from a nested one.
  const bool still_active = hardfault_active_ || nvic_.execution_priority(0) < 256;
  if (!valid_exc_return(exc_return) || ((exc_return & kReturnThread) != 0) == still_active) {
    return_fault(Fault::invalid_return, exc_return);
    return false;
  }

  // Tail-chaining: an exception that preempts the context being returned to is entered on the
  // frame that is already stacked, with the same EXC_RETURN. (With nothing that preempts even
  // an unmasked core, the masks need no reading.)
  if (!hardfault_active_ && !nvic_.surely_none(0)) {
    const auto masks = core_.regs(std::array<int, 4>{UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK,
                                                     UC_ARM_REG_BASEPRI, UC_ARM_REG_APSR_NZCV});
    // Handler mode, so privileged: the engine reads the masks as they are.
    if (const int next = take_preempting(MaskState{masks[0], masks[1], masks[2], v[1], control}); next >= 0) {
      ++entries_;
      ++entries_since_thread_;
      RegisterWrites writes;
      // LR held EXC_RETURN only if the handler returned with BX LR; POP {PC} leaves anything.
      writes.add(UC_ARM_REG_LR, exc_return);
      if ((control & kControlFpca) != 0) writes.add(UC_ARM_REG_CONTROL, control & ~kControlFpca);
      vector_to(static_cast<unsigned>(next), writes, masks[3]);
      core_.write_regs(writes);
      return false;
    }
  }
  return unstack(exc_return, control, v[3], v[4]);
}

bool ExceptionUnit::unstack(std::uint32_t exc_return, std::uint32_t old_control, std::uint32_t msp,
                            std::uint32_t psp) {
  const bool to_thread = (exc_return & kReturnThread) != 0;
  const bool on_psp = (exc_return & kReturnPsp) != 0;
  const bool fp = (exc_return & kReturnNoFp) == 0;
  const int sp_register = on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
  const std::uint32_t words = fp ? kFpFrameWords : kBasicFrameWords;
  const std::uint32_t frame = on_psp ? psp : msp;

  std::array<std::uint32_t, kFpFrameWords> stacked;  // the frame's words only are read into it
  if (!kSram.contains(frame, 4 * words) || !core_.read(frame, stacked.data(), 4 * words)) {
    escalate(Fault::unstacking_error, exc_return, frame);
    return false;
  }
  const std::uint32_t xpsr = stacked[7];
  if (to_thread) entries_since_thread_ = 0;
  RegisterWrites writes;
  writes.add(sp_register, frame + 4 * words + ((xpsr & kXpsrRealigned) != 0 ? 4u : 0u));
  // A thread that returns unprivileged has nPRIV set only once its CONTROL is written: in
  // unprivileged thread mode the engine ignores that write. (Before the xPSR is written: that
  // writes the exception number too.)
  const bool unprivileged = to_thread && (old_control & kControlNpriv) != 0;
  if (unprivileged) writes.add(UC_ARM_REG_CONTROL, old_control & ~kControlNpriv);
  // The frame's flags, GE[3:0] and execution state, with the exception number of the context
  // returned to (what writing the frame's and then that number would leave).
  writes.add(UC_ARM_REG_XPSR_NZCVQG,
             (xpsr & ~(kXpsrRealigned | kIpsrMask)) | (to_thread ? 0u : (xpsr & kIpsrMask)));
  // In thread mode now, so that SPSEL takes effect and the engine switches stacks.
  const std::uint32_t control = old_control & ~(kControlSpsel | kControlFpca | kControlNpriv);
  writes.add(UC_ARM_REG_CONTROL,
             control | (to_thread && on_psp ? kControlSpsel : 0u) | (fp ? kControlFpca : 0u));
  if (unprivileged) {
    core_.write_regs(writes);
    writes.clear();
    writes.add(UC_ARM_REG_CONTROL, core_.reg(UC_ARM_REG_CONTROL) | kControlNpriv);
  }

  for (std::uint32_t i = 0; i < kBasicFrameWords - 2; ++i) writes.add(kFrameRegisters[i], stacked[i]);
  if (fp) {
    for (std::size_t i = 0; i < kFpRegisters.size(); ++i) writes.add(kFpRegisters[i], stacked[8 + i]);
  }
  // The condition flags are the frame's now; writing them rebuilds the mode flags.
  writes.add(UC_ARM_REG_APSR_NZCV, xpsr & kXpsrNzcv);
  writes.add(UC_ARM_REG_PC, stacked[6] | 1u);  // the engine takes bit 0 as the Thumb state
  core_.write_regs(writes);
  // A frame whose T bit is clear returns to ARM state, which this core has not: the first
  // instruction there is an INVSTATE UsageFault.
  if ((xpsr & kXpsrThumb) == 0) {
    thumb_cleared_ = true;  // the new frame shows EPSR.T as the return left it
    escalate(Fault::invalid_state, stacked[6], std::nullopt);
    thumb_cleared_ = false;
    return false;
  }
  return to_thread;
}

}  // namespace potlamp::sim::image
