#include "sim/image/image_processor.h"

#include <cxxabi.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host_machine.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"
#include "sim/image/image_debugger.h"
#include "sim/image/memory_map.h"
#include "sim/image/semihosting.h"
#include "sim/k64/clock_model.h"
#include "sim/k64/sim_model.h"

namespace potlamp::sim::image {

namespace {

constexpr std::uint64_t kNeverReached = 0xFFFFFFFEu;  // an end address no Thumb code has
// Exception entries in a row without thread mode running: far beyond what a working system
// makes (it returns to its tasks after every tick), reached in well under a wall second.
constexpr std::uint64_t kRunawayEntries = 100'000;

// Where an instruction at `at` (ending at `end`) lets an exception be taken: after the IT block
// that holds it, if one does. Inside the block the engine shows no IT state to stack, and a PC
// written by a hook there does not leave the block, so the exception waits for its end.
std::uint32_t after_it_block(const std::vector<std::uint8_t> &flash, std::uint32_t at, std::uint32_t end) {
  const auto halfword = [&](std::uint32_t a) {
    return static_cast<unsigned>(flash[a] | (flash[a + 1] << 8));
  };
  for (std::uint32_t back = 2; back <= 16 && back <= at; back += 2) {
    const std::uint32_t it = at - back;
    const unsigned insn = halfword(it);
    if ((insn & 0xFF00u) != 0xBF00u || (insn & 0xFu) == 0) continue;  // IT: 0xBF, cond, mask
    // The block holds 4 - (trailing zeros of the mask) instructions.
    const unsigned count = 4 - static_cast<unsigned>(std::countr_zero(insn & 0xFu));
    std::uint32_t a = it + 2;
    for (unsigned i = 0; i < count && a + 2 <= flash.size(); ++i) a += (halfword(a) >> 11) >= 0x1Du ? 4 : 2;
    if (at > it && at < a) return a;
  }
  return end;
}

std::string demangled(const std::string &name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// The engine's exception numbers (QEMU's EXCP_*) for faults, as the part would report them.
Fault fault_of_interrupt(std::uint32_t intno) {
  switch (intno) {
    case 3:
      return Fault::fetch_error;  // prefetch abort
    case 4:
      return Fault::data_error;  // data abort
    case 17:
      return Fault::no_coprocessor;  // NOCP
    case 18:
      return Fault::invalid_state;  // INVSTATE
    case 22:
      return Fault::unaligned;  // UNALIGNED
    case 23:
      return Fault::divide_by_zero;  // DIVBYZERO
    default:
      return Fault::undefined_instruction;
  }
}

}  // namespace

ImageProcessor::ImageProcessor(const ElfImage &image)
    : image_(image), exceptions_(core_, nvic_model()), counter_(image.flash_bytes()) {
  uc_engine *uc = core_.engine();
  // Flash is read-only to the core: a store to it is a bus fault, as on the part.
  check_engine(unicorn().mem_map(uc, kFlash.base, kFlash.size, UC_PROT_READ | UC_PROT_EXEC), "map flash");
  check_engine(unicorn().mem_map(uc, kSram.base, kSram.size, UC_PROT_ALL), "map SRAM");
  check_engine(unicorn().mmio_map(uc, kPeripherals.base, kPeripherals.size, on_read<kPeripherals.base>, this,
                                  on_write<kPeripherals.base>, this),
               "map peripherals");
  check_engine(unicorn().mmio_map(uc, kSystemControl.base, kSystemControl.size, on_read<kSystemControl.base>,
                                  this, on_write<kSystemControl.base>, this),
               "map system control space");
  check_engine(
      unicorn().mmio_map(uc, kDebugBlocks.base, kDebugBlocks.size, on_debug_read, this, on_debug_write, this),
      "map debug blocks");
  for (const LoadSegment &s : image.segments())
    check_engine(unicorn().mem_write(uc, s.address, s.bytes.data(), s.bytes.size()), "load");

  uc_hook hook;
  check_engine(unicorn().hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0),
               "block hook");
  check_engine(
      unicorn().hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0),
      "interrupt hook");
  check_engine(unicorn().hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                                  reinterpret_cast<void *>(on_bad_access), this, 1, 0),
               "memory fault hook");
  install_unmask_hooks(image.flash_bytes());
  // Code in SRAM is not scanned ahead (it may be written at any time): each of its instructions
  // is a boundary where an unmasked exception is taken, and its SEVs are seen as they run.
  check_engine(unicorn().hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_sram_instruction),
                                  this, kSram.base, kSram.base + kSram.size - 1),
               "SRAM code hook");
  // The board port tells of task switches, tasks' ends, kernel errors and halts through
  // functions that do nothing on the board; their entries tell the run here.
  seam_ = KernelSeam::find(image);
  hook_seam(seam_.task_switched, on_task_switch, "task switch hook");
  hook_seam(seam_.task_released, on_task_released, "task end hook");
  hook_seam(seam_.kernel_error, on_kernel_error, "kernel error hook");
  hook_seam(seam_.halted, on_halted, "halt hook");

  // Reset: privileged thread mode on the main stack, SP and PC from the vector table.
  core_.set_reg(UC_ARM_REG_MSP, image.initial_sp());
  core_.set_reg(UC_ARM_REG_PC, image.reset_pc() | 1u);
  pc_ = image.reset_pc();
  clock_.reset(clock_model().core_clock_hz());
  exceptions_.reset();
  update_instruction_checks();
  run_control().task_id = 0;
  run_control().task_name = "";
}

ImageProcessor::~ImageProcessor() = default;

void ImageProcessor::hook_seam(std::optional<std::uint32_t> at,
                               void (*callback)(uc_engine *, std::uint64_t, std::uint32_t, void *),
                               const char *what) {
  if (!at) return;
  uc_hook hook;
  check_engine(unicorn().hook_add(core_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(callback),
                                  this, *at, *at),
               what);
}

bool ImageProcessor::ended() const {
  // Also once the firmware halted (through the kernel seam) or the host program ended the run.
  return exit_status_.has_value() || stopped() || run_control().ended();
}

void ImageProcessor::reset_core() {
  for (int id = UC_ARM_REG_R0; id <= UC_ARM_REG_R12; ++id) core_.set_reg(id, 0);
  core_.set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  core_.set_reg(UC_ARM_REG_CONTROL, 0);
  core_.set_reg(UC_ARM_REG_PRIMASK, 0);
  core_.set_reg(UC_ARM_REG_BASEPRI, 0);
  core_.set_reg(UC_ARM_REG_FAULTMASK, 0);
  core_.set_reg(UC_ARM_REG_XPSR, 1u << 24);
  core_.set_reg(UC_ARM_REG_FPSCR, 0);
  core_.set_reg(UC_ARM_REG_PSP, 0);
  core_.set_reg(UC_ARM_REG_MSP, image_.initial_sp());
  core_.refresh_mode_flags();
  core_.set_reg(UC_ARM_REG_PC, image_.reset_pc() | 1u);
  pc_ = image_.reset_pc();
  exceptions_.reset();
  nvic_model().reset();
  host_machine::bus_write(cortex_m4::SYST_CSR, 0, 4);  // SysTick off: its next wrap is dropped
  sleeping_ = false;
  event_ = false;
  debug_ = DebugBlocks{};
  update_instruction_checks();
  poll_ = PollWatch{};
  bus_fault_address_.reset();
  bad_access_address_.reset();
  runaway_exception_.reset();
  stacks_ = TaskStacks{};  // the kernel starts again: no task of before runs on
}

uc_err ImageProcessor::run_engine() {
  stopped_by_hook_ = false;
  hook_limit_ = 0;  // the first block takes the rare path, which sets the limit from what is due
  const uc_err err = unicorn().emu_start(core_.engine(), pc_ | 1u, kNeverReached, 0, 0);
  pc_ = core_.reg(UC_ARM_REG_PC);
  if (stopped_by_hook_ && err == UC_ERR_OK) {
    // PC may still hold an older value when the block was entered by a chained branch; the
    // block's own address is where the core stands.
    pc_ = stop_address_;
    core_.set_reg(UC_ARM_REG_PC, pc_ | 1u);
  }
  return err;
}

// A pending exception that MSR BASEPRI/PRIMASK/FAULTMASK or CPSIE (i, f, if) unmasks is taken
// before the next instruction. The engine gives no hook for them, so the instruction after each
// one in flash gets a code hook (a halfword that only looks like one, in a literal pool, costs a
// needless check); SEV gets one at itself, for the event register, and so does WFI (on_wfi).
void ImageProcessor::install_unmask_hooks(const std::vector<std::uint8_t> &flash) {
  for (std::size_t at = 0; at + 4 <= flash.size(); at += 2) {
    const unsigned first = flash[at] | (flash[at + 1] << 8);
    const unsigned second = flash[at + 2] | (flash[at + 3] << 8);
    std::uint32_t next = 0;
    if (first == 0xBF30u && after_it_block(flash, static_cast<std::uint32_t>(at), 0) == 0) {
      // WFI outside an IT block (there it may not run): hooked at itself, after any unmask hook
      // there (installed from the instruction before).
      uc_hook hook;
      check_engine(unicorn().hook_add(core_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_wfi),
                                      this, at, at),
                   "WFI hook");
      continue;
    }
    if (first == 0xBF40u || (first == 0xF3AFu && second == 0x8004u)) {  // SEV, SEV.W: hooked at itself
      uc_hook hook;
      check_engine(unicorn().hook_add(core_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_sev),
                                      this, at, at),
                   "SEV hook");
      continue;
    }
    if (first >= 0xB661u && first <= 0xB663u) {  // CPSIE f, CPSIE i, CPSIE if
      next = static_cast<std::uint32_t>(at + 2);
    } else if ((first & 0xFFF0u) == 0xF380u && (second & 0xFF00u) == 0x8800u && (second & 0xFFu) >= 16 &&
               (second & 0xFFu) <= 19) {  // MSR PRIMASK, BASEPRI, BASEPRI_MAX, FAULTMASK
      next = after_it_block(flash, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 4));
    } else {
      continue;
    }
    uc_hook hook;
    check_engine(unicorn().hook_add(core_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_unmask),
                                    this, next, next),
                 "unmask hook");
  }
}

void ImageProcessor::sync_clock() {
  Machine::instance().advance_clock_to(clock_.time_of(block_start_cycle()));
}

// The run's stop is recorded as the core ends it: the image's own exit, a lockup or a runaway.
void ImageProcessor::run(Nanoseconds stop, const std::function<bool()> *done) {
  stop_ = stop;
  done_ = done;
  run_slices();
  RunControl &control = run_control();
  const Nanoseconds now = Machine::instance().now();
  if (exit_status_) {
    control.end(StopReason::semihosting_exit, now, "", *exit_status_);
  } else if (stopped()) {
    std::string report = stop_report();  // "potlamp: ...\n"
    if (report.starts_with("potlamp: ")) report.erase(0, 9);
    if (report.ends_with("\n")) report.pop_back();
    control.end(runaway_exception_ ? StopReason::runaway : StopReason::lockup, now, report);
  }
}

// The engine runs from one stop of the core to the next: a fault or hint the engine reports, WFI
// outside flash, the debugger, a change of the instruction checks, the end of the run. Model
// events do not stop it: each one due runs from the block hook, at the boundary of the first
// block that starts at or after its time, as a stop and a new start there would have it.
void ImageProcessor::run_slices() {
  for (;;) {
    if (ended()) return;
    block_instructions_ = 0;
    if (!run_due_events()) return;
    // The debugger halts the core here, asleep or not; time stands still until it resumes.
    if (debugger_ != nullptr && debugger_->wants_halt()) {
      if (!debugger_->halt()) return;
      continue;  // the client may have changed what is due (a reset, a write)
    }
    if (sleeping_ && !wakes_or_skips()) continue;
    if (!start_slice(&pc_)) return;

    update_instruction_checks();
    stop_requested_ = false;
    uc_err err = run_engine();
    // A breakpoint, a step or a watchpoint stopped the engine within the slice: the core halts
    // there, and then the slice goes on as if it had not stopped.
    while (err == UC_ERR_OK && debugger_ != nullptr && debugger_->stop_pending() &&
           (stopped_by_hook_ || debugger_->stopped_in_block())) {
      const bool in_block = debugger_->stopped_in_block();
      if (!debugger_->halt()) return;
      if (!in_block && cycles_ >= target_) break;  // the events due at that block run first
      err = run_engine();
    }
    if (err != UC_ERR_OK) {
      handle_engine_error(err);
    } else if (!stopped_by_hook_ && !ended()) {
      sleeping_ = true;  // the engine returns from WFI at the next instruction
    }
    if (bus_fault_address_ && !ended()) {
      const std::uint32_t address = *bus_fault_address_;
      bus_fault_address_.reset();
      sync_clock();
      exceptions_.fault(Fault::imprecise_data_error, pc_, address);
      pc_ = core_.reg(UC_ARM_REG_PC);
    }
  }
}

// Every event due by the core's time runs at its own time, then the clock catches up (never past
// the stop: the core may be a few instructions ahead of it). False when the run ends here.
bool ImageProcessor::run_due_events() {
  Machine &m = Machine::instance();
  const Nanoseconds t = clock_.time_of(cycles_);
  while (m.run_next_batch(t)) {
    if (done_ != nullptr && (*done_)()) return false;
  }
  m.advance_clock_to(t < stop_ ? t : stop_);
  return !((done_ != nullptr && (*done_)()) || t >= stop_);
}

// The core sleeps (WFI, WFE, SLEEPONEXIT) until an exception is pending that would preempt if
// PRIMASK were clear: true when one is, else the clock skips to the next event (or the stop).
bool ImageProcessor::wakes_or_skips() {
  if (exceptions_.wakes_from_sleep()) {
    sleeping_ = false;
    return true;
  }
  const Nanoseconds next = Machine::instance().next_event_time();
  clock_.skip_to(next < stop_ ? next : stop_, cycles_);
  return false;
}

// Sleeps to the wake-up, the events due running at their times. False when the run ends first.
bool ImageProcessor::sleep() {
  sleeping_ = true;
  while (run_due_events()) {
    if (wakes_or_skips()) return true;
  }
  return false;
}

// At the instruction boundary *pc, once the events due have run: the core clock's rate, the
// exceptions that preempt (*pc becomes the handler's first instruction), and the cycle of the
// next event. False when the core ended its run.
bool ImageProcessor::start_slice(std::uint32_t *pc) {
  if (const std::uint64_t hz = clock_model().core_clock_hz(); hz != clock_.hz())
    clock_.change_rate(hz, cycles_);
  while (exceptions_.take_pending(*pc)) *pc = core_.reg(UC_ARM_REG_PC);
  check_runaway();
  if (ended()) return false;
  const Nanoseconds next = Machine::instance().next_event_time();
  target_time_ = next < stop_ ? next : stop_;
  target_ = clock_.first_cycle_at(target_time_);
  check_exceptions_ = false;
  update_hook_limit();
  return true;
}

bool ImageProcessor::take_hint(std::uint32_t pc) {
  std::uint16_t before[2] = {0, 0};
  const bool narrow = core_.read(pc - 2, &before[1], 2);
  const bool wide = core_.read(pc - 4, before, 4);
  const auto is = [&](std::uint16_t hint16, std::uint16_t hint32) {
    return (narrow && before[1] == hint16) || (wide && before[0] == 0xF3AFu && before[1] == hint32);
  };
  if (is(0xBF10u, 0x8001u)) return true;  // YIELD: a hint for multithreading, nothing to do
  if (!is(0xBF20u, 0x8002u)) return false;
  // WFE: an event that came since the last one clears the register and goes on; else the core
  // sleeps, as in WFI, until an exception would preempt.
  if (event_) {
    event_ = false;
  } else {
    sleeping_ = true;
  }
  return true;
}

bool ImageProcessor::instruction_checks_wanted() const {
  const NvicModel &nvic = nvic_model();
  const bool fp_off = (nvic.cpacr() & (0xFu << 20)) == 0;
  return fp_off || (nvic.ccr() & (cortex_m4::SCB_CCR_DIV_0_TRP | cortex_m4::SCB_CCR_UNALIGN_TRP)) != 0;
}

void ImageProcessor::update_instruction_checks() {
  const bool wanted = instruction_checks_wanted();
  if (wanted == (instruction_checks_ != 0)) return;
  uc_engine *uc = core_.engine();
  if (wanted) {
    check_engine(unicorn().hook_add(uc, &instruction_checks_, UC_HOOK_CODE,
                                    reinterpret_cast<void *>(on_checked_instruction), this, 1, 0),
                 "instruction checks");
  } else {
    check_engine(unicorn().hook_del(uc, instruction_checks_), "instruction checks");
    instruction_checks_ = 0;
  }
  // Code translated before has the hook's calls, or lacks them, built in: what was translated
  // from flash and SRAM goes. (A flush of the whole cache would touch all of its gigabyte.)
  for (const AddressRange &r : {kFlash, kSram})
    check_engine(unicorn().ctl(uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), std::uint64_t{r.base},
                               std::uint64_t{r.base} + r.size),
                 "drop translations");
}

namespace {

// The address an unaligned word or halfword load or store would use, with the alignment it
// needs, for the Thumb forms that take a base register; nothing for other instructions.
struct DataAccess {
  std::uint32_t address;
  std::uint32_t alignment;
};

int core_register(unsigned n) {
  return n == 13 ? UC_ARM_REG_SP : n == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + static_cast<int>(n);
}

std::optional<DataAccess> data_access(const UnicornCore &core, std::uint16_t first, std::uint16_t second) {
  const auto reg = [&](unsigned n) { return core.reg(core_register(n)); };
  if ((first & 0xF000u) == 0x6000u)  // LDR/STR (immediate), word
    return DataAccess{reg((first >> 3) & 7u) + ((first >> 6) & 31u) * 4, 4};
  if ((first & 0xF000u) == 0x8000u)  // LDRH/STRH (immediate)
    return DataAccess{reg((first >> 3) & 7u) + ((first >> 6) & 31u) * 2, 2};
  if ((first & 0xF000u) == 0x9000u)  // LDR/STR SP-relative
    return DataAccess{reg(13) + (first & 0xFFu) * 4, 4};
  if ((first & 0xF000u) == 0x5000u) {  // register offset: STR, STRH, LDR, LDRH, LDRSH
    const unsigned op = (first >> 9) & 7u;
    const std::uint32_t address = reg((first >> 3) & 7u) + reg((first >> 6) & 7u);
    if (op == 0 || op == 4) return DataAccess{address, 4};
    if (op == 1 || op == 5 || op == 7) return DataAccess{address, 2};
    return std::nullopt;
  }
  if ((first & 0xFE00u) != 0xF800u || (first & 0xFu) == 15) return std::nullopt;
  const unsigned size = (first >> 5) & 3u;  // 1: halfword, 2: word
  if (size != 1 && size != 2) return std::nullopt;
  const std::uint32_t base = reg(first & 0xFu);
  const std::uint32_t alignment = size == 1 ? 2 : 4;
  if ((first & 0x80u) != 0) return DataAccess{base + (second & 0xFFFu), alignment};  // imm12
  if ((second & 0x800u) != 0) {  // imm8 with index, add and write-back bits
    const std::uint32_t offset = second & 0xFFu;
    if ((second & 0x400u) == 0) return DataAccess{base, alignment};  // post-indexed
    return DataAccess{(second & 0x200u) != 0 ? base + offset : base - offset, alignment};
  }
  if ((second & 0xFC0u) == 0)  // register, shifted left by 0-3
    return DataAccess{base + (reg(second & 0xFu) << ((second >> 4) & 3u)), alignment};
  return std::nullopt;
}

}  // namespace

std::optional<Fault> ImageProcessor::checked_fault(std::uint32_t address) {
  std::uint16_t words[2] = {0, 0};
  if (!core_.read(address, &words[0], 2)) return std::nullopt;
  const std::uint16_t first = words[0];
  const bool wide = (first >> 11) >= 0x1Du;
  if (wide && !core_.read(address + 2, &words[1], 2)) return std::nullopt;
  const std::uint16_t second = words[1];
  const NvicModel &nvic = nvic_model();
  // Floating-point and coprocessor instructions for CP10 and CP11.
  if (wide && (first & 0xEC00u) == 0xEC00u && ((second >> 9) & 7u) == 5u &&
      (nvic.cpacr() & (0xFu << 20)) == 0)
    return Fault::no_coprocessor;
  const std::uint32_t ccr = nvic.ccr();
  if ((ccr & cortex_m4::SCB_CCR_DIV_0_TRP) != 0 && wide &&
      ((first & 0xFFF0u) == 0xFB90u || (first & 0xFFF0u) == 0xFBB0u) && (second & 0xF0F0u) == 0xF0F0u &&
      core_.reg(core_register(second & 0xFu)) == 0)
    return Fault::divide_by_zero;  // SDIV, UDIV
  if ((ccr & cortex_m4::SCB_CCR_UNALIGN_TRP) != 0) {
    if (const auto access = data_access(core_, first, wide ? second : 0);
        access && (access->address & (access->alignment - 1)) != 0)
      return Fault::unaligned;
  }
  return std::nullopt;
}

void ImageProcessor::on_checked_instruction(uc_engine *uc, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  if (self->ended() || self->exceptions_.lockup()) return;
  const auto fault = self->checked_fault(static_cast<std::uint32_t>(address));
  if (!fault) return;
  self->sync_clock();
  // The instruction does not run: the handler's PC, written here, is where the engine goes on.
  self->exceptions_.fault(*fault, static_cast<std::uint32_t>(address));
  self->check_runaway();
  self->stop_if_ended(uc);
}

void ImageProcessor::stop_if_ended(uc_engine *uc) {
  if (!ended()) return;
  stop_engine();
  unicorn().emu_stop(uc);
}

void ImageProcessor::handle_engine_error(uc_err err) {
  sync_clock();
  std::optional<std::uint32_t> address = bad_access_address_;
  bad_access_address_.reset();
  Fault fault;
  switch (err) {
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
      fault = Fault::fetch_error;
      break;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
      fault = bad_access_fetch_ ? Fault::fetch_error : Fault::data_error;
      break;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
      fault = Fault::unaligned;
      break;
    case UC_ERR_INSN_INVALID:
      // The engine refuses WFE and YIELD, with PC past them.
      if (take_hint(pc_)) return;
      fault = Fault::undefined_instruction;
      address.reset();
      break;
    default:  // the engine's other refusals of an instruction
      fault = Fault::undefined_instruction;
      address.reset();
      break;
  }
  exceptions_.fault(fault, pc_, address);
  pc_ = core_.reg(UC_ARM_REG_PC);
}

void ImageProcessor::check_runaway() {
  if (exceptions_.entries_since_thread() > kRunawayEntries && !runaway_exception_) {
    runaway_exception_ = exceptions_.current();
    sync_clock();
  }
}

std::string ImageProcessor::stop_report() const {
  char text[512];
  if (runaway_exception_) {
    std::snprintf(
        text, sizeof text,
        "potlamp: runaway at t=%.9f s: exceptions were taken %llu times in a row without thread mode "
        "running, exception %u last (an interrupt whose source is never cleared)\n",
        static_cast<double>(Machine::instance().now()) / 1e9,
        static_cast<unsigned long long>(exceptions_.entries_since_thread()), *runaway_exception_);
    return text;
  }
  const auto &lockup = exceptions_.lockup();
  if (!lockup) return "";
  const std::string function = image_.function_at(lockup->pc);
  std::string where = function.empty() ? "no function of the image" : demangled(function);
  std::string address;
  if (lockup->address) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, ", address 0x%08X", *lockup->address);
    address = buffer;
  }
  std::snprintf(text, sizeof text,
                "potlamp: lockup at t=%.9f s: %s at PC 0x%08X (%s)%s, where HardFault could not be taken (in "
                "HardFault itself, or with FAULTMASK set); CFSR 0x%08X, HFSR 0x%08X; the core stops\n",
                static_cast<double>(Machine::instance().now()) / 1e9, fault_name(lockup->fault), lockup->pc,
                where.c_str(), address.c_str(), lockup->cfsr, lockup->hfsr);
  return text;
}

// Called before every block the core runs. Its common path is one compare and the block's count:
// whatever else a block may need (events due, an exception to take, a stop, the debugger) lowers
// hook_limit_, which sends the block down the rare path instead; a self-loop is marked in its
// count.
void ImageProcessor::on_block(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  const auto at = static_cast<std::uint32_t>(address);
  if (self->cycles_ >= self->hook_limit_) [[unlikely]] {
    self->rare_block(uc, at, size);
    return;
  }
  const unsigned n = self->counter_.count(self->core_, at, size);
  if ((n & InstructionCounter::kSelfLoop) != 0) [[unlikely]] {
    self->count_block(at, n);
    return;
  }
  self->block_address_ = at;
  self->block_instructions_ = n;
  self->cycles_ += n;
}

void ImageProcessor::rare_block(uc_engine *uc, std::uint32_t address, std::uint32_t size) {
  if (resume_in_block_) {
    // The rest of a block that a breakpoint or a step stopped: counted and checked already.
    resume_in_block_ = false;
    update_hook_limit();
    return;
  }
  block_address_ = kNoBlock;  // until the block is known to run
  const bool runs = !(stop_requested_ || debug_break_ || check_exceptions_ || cycles_ >= target_) ||
                    at_boundary(uc, address);
  update_hook_limit();
  if (runs) count_block(address, counter_.count(core_, address, size));
}

// A block that runs is counted; a branch to itself runs on unchanged until the next event, so
// its turns are counted at once.
void ImageProcessor::count_block(std::uint32_t address, unsigned counted) {
  if ((counted & InstructionCounter::kSelfLoop) != 0 && address == block_address_ && target_ > cycles_ + 1) {
    skipped_cycles_ += target_ - 1 - cycles_;
    cycles_ = target_ - 1;
  }
  block_address_ = address;
  block_instructions_ = counted & ~InstructionCounter::kSelfLoop;
  cycles_ += block_instructions_;
}

// The block hook's rare work, kept out of its common path: at the block `address`, the events
// due, an exception that became pending and preempts, or a stop. False when the block does not
// run (the engine stops, or starts at a handler instead).
bool ImageProcessor::at_boundary(uc_engine *uc, std::uint32_t address) {
  if (stop_requested_ || debug_break_ || cycles_ >= target_) {
    block_instructions_ = 0;
    std::uint32_t pc = address;
    // The instruction checks change only between runs of the engine: translated code holds them.
    if (stop_requested_ || debug_break_ || !run_due_events() ||
        (debugger_ != nullptr && debugger_->wants_halt()) || !start_slice(&pc) ||
        instruction_checks_wanted() != (instruction_checks_ != 0)) {
      // The engine stops with PC at the block's start, or at the handler that start_slice()
      // entered (a PC written in the hook runs on past uc_emu_stop: the next block stops it).
      if (pc == address) {
        stopped_by_hook_ = true;
        stop_address_ = pc;
      }
      stop_engine();
      unicorn().emu_stop(uc);
      return false;
    }
    return pc == address;
  }
  // An exception that became pending and preempts is taken here, before the block runs (the
  // engine starts at the new PC without running this block).
  check_exceptions_ = false;
  sync_clock();
  if (!exceptions_.take_pending(address)) return true;
  check_runaway();
  stop_if_ended(uc);
  return false;
}

void ImageProcessor::on_interrupt(uc_engine *uc, std::uint32_t intno, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  UnicornCore &core = self->core_;
  ExceptionUnit &exceptions = self->exceptions_;
  self->sync_clock();
  switch (intno) {
    case 2:  // SVC, PC past it
      exceptions.supervisor_call();
      break;
    case 7: {  // BKPT, PC at it
      const std::uint32_t pc = core.reg(UC_ARM_REG_PC);
      std::uint16_t instruction = 0;
      core.read(pc, &instruction, 2);
      if (instruction == kSemihostingBkpt) {
        SemihostingResult result = semihosting_call(core);
        if (result.exit_status) {
          self->exit_status_ = result.exit_status;
          self->stop_engine();
          unicorn().emu_stop(uc);
          return;
        }
        core.set_reg(UC_ARM_REG_PC, (pc + 2) | 1u);
      } else {
        exceptions.fault(Fault::breakpoint, pc);
      }
      break;
    }
    case 8:                 // a branch to EXC_RETURN in handler mode; PC holds it without the low bit
      self->event_ = true;  // an exception return sets the event register
      if (exceptions.exception_return() && (nvic_model().scr() & cortex_m4::SCB_SCR_SLEEPONEXIT) != 0) {
        // Back in thread mode with SLEEPONEXIT: the core sleeps before the thread runs again.
        self->sleeping_ = true;
        self->stop_engine();
      }
      break;
    default:  // the engine's own exceptions for an instruction that faults
      exceptions.fault(fault_of_interrupt(intno), core.reg(UC_ARM_REG_PC));
      break;
  }
  self->check_runaway();
  if (self->ended()) {
    // A PC written in this hook restarts the engine past uc_emu_stop: the next block stops it.
    self->stop_engine();
    unicorn().emu_stop(uc);
    return;
  }
  // An exception that became pending meanwhile, or that the handler's return left, is taken at
  // the next instruction boundary.
  self->after_access();
}

bool ImageProcessor::on_bad_access(uc_engine *, uc_mem_type type, std::uint64_t address, int, std::int64_t,
                                   void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->bad_access_address_ = static_cast<std::uint32_t>(address);
  self->bad_access_fetch_ = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  return false;  // the engine stops with an error; run() takes the fault
}

void ImageProcessor::on_unmask(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  if (self->exceptions_.lockup()) return;
  // BASEPRI keeps only the implemented priority bits; the engine keeps all eight.
  const std::uint32_t basepri = self->core_.reg(UC_ARM_REG_BASEPRI);
  if ((basepri & ~NvicModel::kPriorityBits) != 0)
    self->core_.set_reg(UC_ARM_REG_BASEPRI, basepri & NvicModel::kPriorityBits);
  // Most unmasks leave nothing to take: that is seen from BASEPRI alone.
  if (nvic_model().surely_none(static_cast<std::uint8_t>(basepri & NvicModel::kPriorityBits))) return;
  self->sync_clock();
  self->exceptions_.take_pending(static_cast<std::uint32_t>(address));
}

// WFI in flash sleeps here, before the engine runs it (its cycle is counted with its block): the
// core goes on past it or into the handler that wakes it without the engine stopping, which WFI
// itself would do. Nothing to do when a hook before this one entered a handler, or under the
// debugger, whose breakpoints want the engine's own WFI.
void ImageProcessor::on_wfi(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  if (self->debugger_ != nullptr || self->ended() || self->core_.reg(UC_ARM_REG_PC) != address) return;
  self->block_instructions_ = 0;  // the block ends with the WFI: the core's time is after it
  std::uint32_t pc = static_cast<std::uint32_t>(address) + 2;
  const bool goes_on = self->sleep() && self->start_slice(&pc) &&
                       self->instruction_checks_wanted() == (self->instruction_checks_ != 0);
  if (pc == address + 2) self->core_.set_reg(UC_ARM_REG_PC, pc | 1u);  // else at the handler already
  // The run ended asleep or in the handler, or the checks change: the engine stops at the next
  // block, and the run loop goes on from there.
  if (!goes_on) self->stop_engine();
}

void ImageProcessor::on_sev(uc_engine *, std::uint64_t, std::uint32_t, void *user) {
  static_cast<ImageProcessor *>(user)->event_ = true;
}

void ImageProcessor::on_sram_instruction(uc_engine *uc, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  if (self->ended() || self->exceptions_.lockup()) return;
  std::uint16_t instruction = 0;
  if (self->core_.read(static_cast<std::uint32_t>(address), &instruction, 2) && instruction == 0xBF40u)
    self->event_ = true;  // SEV
  if (nvic_model().surely_none(0)) return;
  if (const std::uint32_t basepri = self->core_.reg(UC_ARM_REG_BASEPRI);
      (basepri & ~NvicModel::kPriorityBits) != 0)
    self->core_.set_reg(UC_ARM_REG_BASEPRI, basepri & NvicModel::kPriorityBits);
  self->sync_clock();
  if (self->exceptions_.take_pending(static_cast<std::uint32_t>(address))) {
    self->check_runaway();
    self->stop_if_ended(uc);
  }
}

std::uint64_t ImageProcessor::on_debug_read(uc_engine *, std::uint64_t offset, unsigned size, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  return self->debug_.read(kDebugBlocks.base + static_cast<std::uint32_t>(offset), size,
                           self->block_start_cycle(), nvic_model().trace_enabled());
}

void ImageProcessor::on_debug_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
                                    void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->debug_.write(kDebugBlocks.base + static_cast<std::uint32_t>(offset),
                     static_cast<std::uint32_t>(value), size, self->block_start_cycle(),
                     nvic_model().trace_enabled());
}

void ImageProcessor::on_task_switch(uc_engine *, std::uint64_t, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->sync_clock();
  // potlamp_task_switched(id, name, context): the name is the template's, in flash.
  const std::uint32_t id = self->core_.reg(UC_ARM_REG_R0);
  const std::string name = read_image_string(self->core_, self->core_.reg(UC_ARM_REG_R1), 63);
  self->task_name_.fill(0);
  std::memcpy(self->task_name_.data(), name.data(), name.size());
  self->stacks_.switched_to(self->core_.reg(UC_ARM_REG_R2), id, name);
  RunControl &run = run_control();
  run.task_id = id;
  run.task_name = self->task_name_.data();
  const Machine &m = Machine::instance();
  for (Observer *o : observers().processor) o->task_switch(m.now(), id, run.task_name);
}

void ImageProcessor::on_task_released(uc_engine *, std::uint64_t, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->stacks_.released(self->core_.reg(UC_ARM_REG_R0));
}

// The image's kernel reported a misuse: the same report as the host build's, and the same stop.
void ImageProcessor::on_kernel_error(uc_engine *, std::uint64_t, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->sync_clock();
  ImageKernelError error;
  if (read_kernel_error(self->core_, self->core_.reg(UC_ARM_REG_R0), &error))
    host_machine::kernel_error(error.report);
}

// The firmware halts (after an overflow's or a failed start-up's report, or in its fault
// handler): the run ends here, at once.
void ImageProcessor::on_halted(uc_engine *uc, std::uint64_t, std::uint32_t, void *user) {
  auto *self = static_cast<ImageProcessor *>(user);
  self->sync_clock();
  const std::uint32_t reason = self->core_.reg(UC_ARM_REG_R0);
  if (reason <= static_cast<std::uint32_t>(port::HaltReason::unreachable)) {
    host_machine::halted(static_cast<port::HaltReason>(reason));
  } else {
    run_control().end(StopReason::halt, Machine::instance().now(),
                      "the firmware halted (reason " + std::to_string(reason) + ")");
  }
  self->stop_engine();
  unicorn().emu_stop(uc);
}

template <std::uint32_t kBase>
std::uint64_t ImageProcessor::on_read(uc_engine *, std::uint64_t offset, unsigned size, void *user) {
  return static_cast<ImageProcessor *>(user)->bus_read(kBase + static_cast<std::uint32_t>(offset), size);
}

template <std::uint32_t kBase>
void ImageProcessor::on_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
                              void *user) {
  static_cast<ImageProcessor *>(user)->bus_write(kBase + static_cast<std::uint32_t>(offset),
                                                 static_cast<std::uint32_t>(value), size);
}

// The board models answer through the host build's own bus (observers included). An address
// that no model maps, or a block whose clock gate is off, is a bus fault on the part.
std::uint32_t ImageProcessor::bus_read(std::uint32_t address, unsigned bytes) {
  sync_clock();
  const Machine &m = Machine::instance();
  const std::uint64_t unmapped = m.unmapped_accesses();
  const std::uint64_t unclocked = sim_model().unclocked_accesses();
  const std::uint32_t value = host_machine::bus_read(address, bytes);
  ++accesses_;
  check_bus_fault(address, unmapped, unclocked);
  if (address - cortex_m4::SYST_CSR >= 0x10u)
    watch_poll(address, value);  // SysTick's count moves with time itself
  after_access();
  return value;
}

void ImageProcessor::bus_write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  sync_clock();
  const Machine &m = Machine::instance();
  const std::uint64_t unmapped = m.unmapped_accesses();
  const std::uint64_t unclocked = sim_model().unclocked_accesses();
  host_machine::bus_write(address, value, bytes);
  ++accesses_;
  check_bus_fault(address, unmapped, unclocked);
  after_access();
  // A write that changed the core clock (the clock set-up) ends the slice at the next block, so
  // that the instructions after it take the new clock's time; one to CCR or CPACR, so that the
  // instruction checks follow it.
  if (clock_model().core_clock_hz() != clock_.hz() && target_ > cycles_) target_ = cycles_;
  if ((address & ~3u) == cortex_m4::SCB_CCR || (address & ~3u) == cortex_m4::SCB_CPACR) target_ = cycles_;
  if (target_ < hook_limit_) hook_limit_ = target_;
}

void ImageProcessor::check_bus_fault(std::uint32_t address, std::uint64_t unmapped, std::uint64_t unclocked) {
  if (Machine::instance().unmapped_accesses() != unmapped || sim_model().unclocked_accesses() != unclocked) {
    if (!bus_fault_address_) bus_fault_address_ = address;
    stop_engine();
  }
}

// An access may have scheduled an event sooner than the slice's end (the core stops at the next
// block), or made an exception pending that preempts (taken at the next block).
void ImageProcessor::after_access() {
  if (const Nanoseconds next = Machine::instance().next_event_time(); next < target_time_) {
    target_time_ = next;
    if (const std::uint64_t due = clock_.first_cycle_at(next); due < target_) target_ = due;
    if (target_ < hook_limit_) hook_limit_ = target_;
  }
  const NvicModel &nvic = nvic_model();
  if (!nvic.surely_none(0) && !nvic.surely_none(static_cast<std::uint8_t>(core_.reg(UC_ARM_REG_BASEPRI)))) {
    check_exceptions_ = true;
    hook_limit_ = 0;
  }
}

// A loop that reads the same register at the same place, with every core register the same as
// the turn before and no other access between, does the same thing on each turn until an event
// changes what it reads. Whole turns that end before the slice's end are skipped: the read that
// the event answers comes at the very cycle it would have come.
void ImageProcessor::watch_poll(std::uint32_t address, std::uint32_t value) {
  PollWatch &w = poll_;
  const std::uint64_t cycle = block_start_cycle();
  const bool same_turn = w.address == address && w.block == block_address_ && w.value == value &&
                         w.access + 1 == accesses_ && w.entries == exceptions_.entries() && cycle > w.cycle;
  if (!same_turn) {
    w = PollWatch{block_address_, address, value, accesses_, exceptions_.entries(), cycle, false, {}};
    return;
  }
  const UnicornCore::CoreRegisters registers = core_.core_registers();
  const std::uint64_t period = cycle - w.cycle;
  if (w.has_registers && registers == w.registers && target_ > cycle) {
    const std::uint64_t turns = (target_ - 1 - cycle) / period;
    if (turns > 0) {
      cycles_ += turns * period;
      skipped_cycles_ += turns * period;
      sync_clock();
    }
  }
  w.access = accesses_;
  w.cycle = block_start_cycle();
  w.registers = registers;
  w.has_registers = true;
}

}  // namespace potlamp::sim::image
