#include "sim/image/image_debugger.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"
#include "sim/engine/time_text.h"
#include "sim/image/image_processor.h"
#include "sim/image/memory_map.h"
#include "sim/k64/sim_model.h"

namespace potlamp::sim::image {

namespace {

using gdb::WatchKind;

// How often a running core looks for the client's Ctrl-C or a newcomer, in wall time.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

int register_id(unsigned n) {
  if (n <= 12) return UC_ARM_REG_R0 + static_cast<int>(n);
  switch (n) {
    case gdb::kSp:
      return UC_ARM_REG_SP;
    case gdb::kLr:
      return UC_ARM_REG_LR;
    case gdb::kPc:
      return UC_ARM_REG_PC;
    case gdb::kXpsr:
      return UC_ARM_REG_XPSR;
    case gdb::kFpscr:
      return UC_ARM_REG_FPSCR;
    case gdb::kMsp:
      return UC_ARM_REG_MSP;
    case gdb::kPsp:
      return UC_ARM_REG_PSP;
    case gdb::kPrimask:
      return UC_ARM_REG_PRIMASK;
    case gdb::kBasepri:
      return UC_ARM_REG_BASEPRI;
    case gdb::kFaultmask:
      return UC_ARM_REG_FAULTMASK;
    case gdb::kControl:
      return UC_ARM_REG_CONTROL;
    default:
      return UC_ARM_REG_D0 + static_cast<int>(n - gdb::kD0);
  }
}

// Peripheral registers whose read changes the model: these the debugger does not read.
struct ReadEffect {
  std::uint32_t base;
  std::uint32_t size;
  const char *what;
};
constexpr ReadEffect kReadEffects[] = {
    {0x4006A000u, 0x4000u, "UART0-UART3 (reading S1 then D clears the receive flags and takes a byte)"},
    {0x400EA000u, 0x2000u, "UART4-UART5 (reading S1 then D clears the receive flags and takes a byte)"},
    {0x4003B010u, 0x8u, "ADC0_RA/RB (reading a result clears its conversion-complete flag)"},
    {0x400BB010u, 0x8u, "ADC1_RA/RB (reading a result clears its conversion-complete flag)"},
    {0xE000E010u, 0x4u, "SYST_CSR (reading it clears COUNTFLAG)"},
};

const ReadEffect *read_effect(std::uint32_t address, std::size_t bytes) {
  for (const ReadEffect &e : kReadEffects)
    if (address < e.base + e.size && address + bytes > e.base) return &e;
  return nullptr;
}

bool in_registers(std::uint32_t address, std::size_t bytes) {
  return kPeripherals.contains(address, static_cast<std::uint32_t>(bytes)) ||
         kSystemControl.contains(address, static_cast<std::uint32_t>(bytes));
}

}  // namespace

ImageDebugger::ImageDebugger(ImageProcessor &processor, gdb::GdbListener listener, bool halt_at_reset,
                             int stop_fd)
    : processor_(processor),
      listener_(std::move(listener)),
      stop_fd_(stop_fd),
      halt_requested_(halt_at_reset) {}

ImageDebugger::~ImageDebugger() {
  uc_engine *uc = processor_.core_.engine();
  for (const auto &[address, hook] : breakpoints_) unicorn().hook_del(uc, hook);
  for (const auto &[key, watch] : watches_) unicorn().hook_del(uc, watch.hook);
  if (step_hook_) unicorn().hook_del(uc, *step_hook_);
}

void ImageDebugger::end(const char *reason) {
  ended_ = true;
  server_.reset();
  if (reason == nullptr) return;  // a signal: the host program records the stop itself
  const Nanoseconds now = Machine::instance().now();
  run_control().end(StopReason::debugger_ended, now,
                    std::string(reason) + " at t=" + format_time(now) + ": the run ends");
}

bool ImageDebugger::connect() {
  const int fd = listener_.wait_for_client(stop_fd_);
  if (fd < 0) {
    end(nullptr);
    return false;
  }
  server_ = std::make_unique<gdb::GdbServer>(*this, fd, listener_.fd(), stop_fd_);
  return true;
}

bool ImageDebugger::wants_halt() {
  if (halt_requested_ || stop_.has_value()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return false;
  next_look_ = now + kLookInterval;
  if (!server_) {
    // --gdb-continue: a client that connects halts the core, as the part's debugger would.
    const int fd = listener_.accept_client();
    if (fd < 0) return false;
    server_ = std::make_unique<gdb::GdbServer>(*this, fd, listener_.fd(), stop_fd_);
    halt_requested_ = true;
    return true;
  }
  if (server_->interrupted()) {
    stop_ = gdb::StopReason{2, std::nullopt, 0};  // SIGINT
    return true;
  }
  if (!server_->connected()) {
    end("the debugger closed the connection");
    return true;  // halt() ends the run
  }
  return false;
}

bool ImageDebugger::halt() {
  if (ended()) return false;
  if (!server_ && !connect()) return false;
  const gdb::StopReason why = stop_.value_or(gdb::StopReason{});
  const bool in_block = stopped_in_block_;
  stop_.reset();
  halt_requested_ = false;
  stopped_in_block_ = false;
  processor_.debug_break_ = false;
  UnicornCore &core = processor_.core_;
  const std::uint32_t pc = core.reg(UC_ARM_REG_PC);
  processor_.sync_clock();  // the time the client sees is that of the stop
  const gdb::GdbServer::Resume resume = server_->serve(why);
  switch (resume) {
    case gdb::GdbServer::Resume::proceed:
    case gdb::GdbServer::Resume::step:
      break;
    case gdb::GdbServer::Resume::detach:
      end("the debugger detached");
      return false;
    case gdb::GdbServer::Resume::kill:
      end("the debugger killed the run");
      return false;
    case gdb::GdbServer::Resume::disconnected:
      end("the debugger closed the connection");
      return false;
    case gdb::GdbServer::Resume::stopped:
      end(nullptr);
      return false;
  }
  const std::uint32_t resume_pc = core.reg(UC_ARM_REG_PC) & ~1u;
  set_stepping(resume == gdb::GdbServer::Resume::step);
  step_first_ = true;
  step_from_ = resume_pc;
  // The rest of the stopped block runs on unless the client moved the core elsewhere.
  processor_.resume_in_block_ = in_block && resume_pc == (pc & ~1u);
  processor_.pc_ = resume_pc;
  if (resumed_) resumed_();
  return true;
}

void ImageDebugger::finish(int status) {
  if (server_) server_->exited(status);
  server_.reset();
}

void ImageDebugger::stop_in_block(std::uint32_t) {
  stopped_in_block_ = true;
  unicorn().emu_stop(processor_.core_.engine());
}

void ImageDebugger::on_breakpoint(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageDebugger *>(user);
  // A block that on_block did not let run (the slice's end, an exception taken first) is none of
  // the debugger's business: the core is not at this instruction.
  if (!self->processor_.block_runs() || self->stop_) return;
  self->stop_ = gdb::StopReason{};
  self->stop_in_block(static_cast<std::uint32_t>(address));
}

void ImageDebugger::on_step(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  auto *self = static_cast<ImageDebugger *>(user);
  if (!self->processor_.block_runs() || self->stop_) return;
  if (self->step_first_) {
    self->step_first_ = false;
    if (address == self->step_from_) return;  // the instruction the step runs
  }
  self->stop_ = gdb::StopReason{};
  self->stop_in_block(static_cast<std::uint32_t>(address));
}

void ImageDebugger::on_watch(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                             void *user) {
  auto *self = static_cast<ImageDebugger *>(user);
  if (self->stop_) return;
  const bool write = type == UC_MEM_WRITE;
  for (const auto &[key, w] : self->watches_) {
    if (address + static_cast<std::uint64_t>(size) <= w.address ||
        address >= std::uint64_t{w.address} + w.bytes)
      continue;
    if ((w.kind == WatchKind::write && !write) || (w.kind == WatchKind::read && write)) continue;
    // The access completes; the core halts before the next block, as a Cortex-M's watchpoint
    // halts a few instructions after the access.
    const std::uint32_t hit =
        static_cast<std::uint32_t>(address) < w.address ? w.address : static_cast<std::uint32_t>(address);
    self->stop_ = gdb::StopReason{5, w.kind, hit};
    self->processor_.break_at_next_block();
    return;
  }
}

void ImageDebugger::forget_code(std::uint32_t address, std::uint32_t bytes) {
  // Translated blocks keep the hooks they were made with: the ones holding this code go.
  unicorn().ctl(processor_.core_.engine(), UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), std::uint64_t{address},
                std::uint64_t{address} + bytes);
}

void ImageDebugger::set_stepping(bool on) {
  uc_engine *uc = processor_.core_.engine();
  if (on == step_hook_.has_value()) return;
  if (on) {
    uc_hook hook;
    check_engine(unicorn().hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_step), this, 1, 0),
                 "step hook");
    step_hook_ = hook;
  } else {
    unicorn().hook_del(uc, *step_hook_);
    step_hook_.reset();
  }
  // Every block is made again with the hook, or without it.
  forget_all_code();
}

bool ImageDebugger::set_breakpoint(std::uint32_t address, bool insert) {
  uc_engine *uc = processor_.core_.engine();
  const auto found = breakpoints_.find(address);
  if (insert) {
    if (found != breakpoints_.end()) return true;
    uc_hook hook;
    if (unicorn().hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_breakpoint), this, address,
                           address) != UC_ERR_OK)
      return false;
    breakpoints_[address] = hook;
  } else {
    if (found == breakpoints_.end()) return true;
    unicorn().hook_del(uc, found->second);
    breakpoints_.erase(found);
  }
  forget_code(address, 4);
  return true;
}

bool ImageDebugger::set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t bytes, bool insert) {
  uc_engine *uc = processor_.core_.engine();
  const auto key = std::make_pair(address, static_cast<int>(kind));
  const auto found = watches_.find(key);
  if (!insert) {
    if (found != watches_.end()) {
      unicorn().hook_del(uc, found->second.hook);
      watches_.erase(found);
      forget_accesses();
    }
    return true;
  }
  if (found != watches_.end()) return true;
  const int types = kind == WatchKind::write  ? UC_HOOK_MEM_WRITE
                    : kind == WatchKind::read ? UC_HOOK_MEM_READ
                                              : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
  uc_hook hook;
  if (unicorn().hook_add(uc, &hook, types, reinterpret_cast<void *>(on_watch), this, std::uint64_t{address},
                         std::uint64_t{address} + bytes - 1) != UC_ERR_OK)
    return false;
  watches_[key] = Watch{kind, address, bytes, hook};
  forget_accesses();
  return true;
}

void ImageDebugger::forget_accesses() {
  // Loads and stores take their hooks from the translated code and from the engine's TLB entry
  // of the page: both are made again (with the TLB kept, an aarch64 host missed new hooks).
  forget_all_code();
  unicorn().ctl(processor_.core_.engine(), UC_CTL_WRITE(UC_CTL_TLB_FLUSH, 0));
}

void ImageDebugger::forget_all_code() {
  // What was translated from flash and SRAM, the only memory code runs from (a flush of the
  // whole cache would touch all of it).
  for (const AddressRange &r : {kFlash, kSram}) forget_code(r.base, r.size);
}

std::uint64_t ImageDebugger::read_register(unsigned n) {
  UnicornCore &core = processor_.core_;
  if (n >= gdb::kD0 && n < gdb::kD0 + 16) {
    std::uint64_t value = 0;
    unicorn().reg_read(core.engine(), register_id(n), &value);
    return value;
  }
  if (n == gdb::kPc) return core.reg(UC_ARM_REG_PC) & ~1u;
  return core.reg(register_id(n));
}

void ImageDebugger::write_register(unsigned n, std::uint64_t value) {
  UnicornCore &core = processor_.core_;
  if (n >= gdb::kD0 && n < gdb::kD0 + 16) {
    unicorn().reg_write(core.engine(), register_id(n), &value);
    return;
  }
  const auto word = static_cast<std::uint32_t>(value);
  if (n == gdb::kPc) {
    core.set_reg(UC_ARM_REG_PC, word | 1u);
    processor_.pc_ = word & ~1u;
    return;
  }
  core.set_reg(register_id(n), word);
  if (n == gdb::kXpsr || n == gdb::kControl) core.refresh_mode_flags();
}

bool ImageDebugger::read_memory(std::uint32_t address, std::uint8_t *to, std::size_t bytes) {
  if (kFlash.contains(address, static_cast<std::uint32_t>(bytes)) ||
      kSram.contains(address, static_cast<std::uint32_t>(bytes)))
    return processor_.core_.read(address, to, bytes);
  if (!in_registers(address, bytes)) return false;
  if (const ReadEffect *effect = read_effect(address, bytes)) {
    std::fprintf(stderr, "potlamp: gdb: not reading 0x%08X: %s; the run's own reads see it unchanged\n",
                 address, effect->what);
    return false;
  }
  // The models answer as they would the core, without telling the run's observers: a look by the
  // debugger is not the firmware's access. An unmapped or unclocked register is an error.
  Machine &m = Machine::instance();
  const std::uint64_t unmapped = m.unmapped_accesses();
  const std::uint64_t unclocked = sim_model().unclocked_accesses();
  const bool words = address % 4 == 0 && bytes % 4 == 0;
  for (std::size_t i = 0; i < bytes; i += words ? 4 : 1) {
    const std::uint32_t value = m.read(address + static_cast<std::uint32_t>(i), words ? 4 : 1);
    std::memcpy(to + i, &value, words ? 4 : 1);
  }
  return m.unmapped_accesses() == unmapped && sim_model().unclocked_accesses() == unclocked;
}

bool ImageDebugger::write_memory(std::uint32_t address, const std::uint8_t *from, std::size_t bytes) {
  const auto size = static_cast<std::uint32_t>(bytes);
  if (kSram.contains(address, size)) {
    if (!processor_.core_.write(address, from, bytes)) return false;
    forget_code(address, size);  // code that runs from SRAM is made again
    return true;
  }
  if (kFlash.contains(address, size)) {
    // The image's code and constants: the run decodes and scans them once (instruction counts,
    // unmask points), so only bytes that are already there may be written (gdb's "load" of the
    // same image).
    std::vector<std::uint8_t> now(bytes);
    if (!processor_.core_.read(address, now.data(), bytes)) return false;
    if (std::memcmp(now.data(), from, bytes) == 0) return true;
    std::fprintf(stderr,
                 "potlamp: gdb: a write to flash at 0x%08X refused: the image's code cannot change in a "
                 "run (build the image again and start a new run)\n",
                 address);
    return false;
  }
  if (!in_registers(address, bytes)) return false;
  Machine &m = Machine::instance();
  const std::uint64_t unmapped = m.unmapped_accesses();
  const bool words = address % 4 == 0 && bytes % 4 == 0;
  for (std::size_t i = 0; i < bytes; i += words ? 4 : 1) {
    std::uint32_t value = 0;
    std::memcpy(&value, from + i, words ? 4 : 1);
    m.write(address + static_cast<std::uint32_t>(i), value, words ? 4 : 1);
  }
  return m.unmapped_accesses() == unmapped;
}

void ImageDebugger::reset() {
  processor_.reset_core();
  stop_.reset();
  stopped_in_block_ = false;
  processor_.resume_in_block_ = false;
  processor_.debug_break_ = false;
}

}  // namespace potlamp::sim::image
