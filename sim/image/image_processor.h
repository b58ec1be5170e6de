// Image mode's processor: runs a board image on the Unicorn Cortex-M4F core against the board
// models. Time comes from executed instructions (one cycle each at the core clock); WFI sleeps
// to the next event; a loop that polls a device register and keeps reading the same value
// skips ahead to the next event in whole turns of the loop, so what the run shows is unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/board/board.h"
#include "sim/engine/run_control.h"
#include "sim/image/cycle_clock.h"
#include "sim/image/debug_blocks.h"
#include "sim/image/elf_image.h"
#include "sim/image/exceptions.h"
#include "sim/image/instruction_counter.h"
#include "sim/image/kernel_seam.h"
#include "sim/image/unicorn_core.h"

namespace potlamp::sim::image {

class ImageDebugger;

class ImageProcessor final : public Processor {
 public:
  // The core at reset with `image` in its memory. The board must have been reset before.
  explicit ImageProcessor(const ElfImage &image);
  ~ImageProcessor() override;

  void run(Nanoseconds stop, const std::function<bool()> *done) override;
  bool ended() const override;

  // The gdb server (--gdb) that halts the core between instructions; none by default.
  void attach_debugger(ImageDebugger *debugger) { debugger_ = debugger; }

  // Set once the program ended itself through semihosting: its status word, all 32 bits (the
  // host program takes the low 8 as its exit status).
  std::optional<int> exit_status() const { return exit_status_; }
  // The core stopped for good: it locked up, or an exception kept being taken without thread
  // mode ever running again (its source never cleared). stop_report() says what and where.
  bool stopped() const { return exceptions_.lockup().has_value() || runaway_exception_.has_value(); }
  const std::optional<Lockup> &lockup() const { return exceptions_.lockup(); }
  std::string stop_report() const;
  // What the run cannot show because the image lacks part of the seam to its kernel
  // (kernel_seam.h): one warning line, or "".
  std::string seam_warning(const std::string &image_name) const { return seam_.warning(image_name); }
  // The stack of every task the image's kernel runs, measured in the image's RAM.
  std::vector<TaskStack> task_stacks() const override { return stacks_.measure(core_); }

  // Core cycles so far (one per instruction), those of skipped turns of loops included, and the
  // instructions the engine actually ran.
  std::uint64_t cycles() const { return cycles_; }
  std::uint64_t instructions() const { return cycles_ - skipped_cycles_; }

 private:
  friend class ImageDebugger;  // reads and sets the core, and stops and resumes the engine

  struct PollWatch {
    std::uint32_t block = 0;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint64_t access = 0;   // number of the register access
    std::uint64_t entries = 0;  // exception entries by then
    std::uint64_t cycle = 0;    // block start of the read
    bool has_registers = false;
    UnicornCore::CoreRegisters registers{};
  };

  static void on_block(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  [[gnu::noinline]] void rare_block(uc_engine *uc, std::uint32_t address, std::uint32_t size);
  void count_block(std::uint32_t address, unsigned counted);
  bool at_boundary(uc_engine *uc, std::uint32_t address);
  // The block hook's common path runs while cycles_ is below this: the next event's cycle, or 0
  // while rare work waits (an exception to check, a stop, the debugger).
  void update_hook_limit() {
    hook_limit_ = stop_requested_ || debug_break_ || resume_in_block_ || check_exceptions_ ? 0 : target_;
  }
  // The debugger stops the core before the next block.
  void break_at_next_block() {
    debug_break_ = true;
    hook_limit_ = 0;
  }
  // The block that on_block saw last runs (it was not skipped or left for a handler).
  bool block_runs() const { return block_address_ != kNoBlock; }
  static void on_interrupt(uc_engine *, std::uint32_t intno, void *self);
  static bool on_bad_access(uc_engine *, uc_mem_type type, std::uint64_t address, int size,
                            std::int64_t value, void *self);
  static void on_unmask(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_wfi(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_sev(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_sram_instruction(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_checked_instruction(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static std::uint64_t on_debug_read(uc_engine *, std::uint64_t offset, unsigned size, void *self);
  static void on_debug_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
                             void *self);
  static void on_task_switch(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_task_released(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_kernel_error(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_halted(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  void hook_seam(std::optional<std::uint32_t> at,
                 void (*callback)(uc_engine *, std::uint64_t, std::uint32_t, void *), const char *what);
  template <std::uint32_t kBase>
  static std::uint64_t on_read(uc_engine *, std::uint64_t offset, unsigned size, void *self);
  template <std::uint32_t kBase>
  static void on_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value, void *self);

  std::uint32_t bus_read(std::uint32_t address, unsigned bytes);
  void bus_write(std::uint32_t address, std::uint32_t value, unsigned bytes);
  void check_bus_fault(std::uint32_t address, std::uint64_t unmapped, std::uint64_t unclocked);
  void after_access();
  void watch_poll(std::uint32_t address, std::uint32_t value);
  void install_unmask_hooks(const std::vector<std::uint8_t> &flash);
  // A hint the engine refuses (WFE, YIELD) at the instruction before `pc`: true when it was one.
  bool take_hint(std::uint32_t pc);
  // The checks the engine skips (NOCP while CPACR leaves the FP unit off, CCR.DIV_0_TRP,
  // CCR.UNALIGN_TRP): an instruction hook that is there only while one of them is in force.
  bool instruction_checks_wanted() const;
  void update_instruction_checks();
  std::optional<Fault> checked_fault(std::uint32_t address);
  // After a fault or exception taken inside a hook: the engine stops when the core is done.
  void stop_if_ended(uc_engine *uc);
  void handle_engine_error(uc_err err);
  // Ends the engine's run at the next block boundary (the core then stands at that block).
  void stop_engine() {
    stop_requested_ = true;
    target_ = 0;
    hook_limit_ = 0;
  }
  bool run_due_events();
  bool wakes_or_skips();
  bool sleep();
  bool start_slice(std::uint32_t *pc);
  std::uint64_t block_start_cycle() const { return cycles_ - block_instructions_; }
  uc_err run_engine();
  // The core at its reset vector, the NVIC and SysTick at reset (the debugger's reset).
  void reset_core();
  void sync_clock();
  void check_runaway();
  void run_slices();

  const ElfImage &image_;
  UnicornCore core_;
  ExceptionUnit exceptions_;
  InstructionCounter counter_;
  CycleClock clock_;
  DebugBlocks debug_;

  std::uint64_t cycles_ = 0;      // instructions executed (counted at each block's start)
  std::uint64_t target_ = 0;      // at the block that starts at or after this cycle, the events due run
  std::uint64_t hook_limit_ = 0;  // see update_hook_limit()
  Nanoseconds target_time_ = 0;   // the event time target_ was set for (an access may bring it nearer)
  Nanoseconds stop_ = 0;          // the end of the current run() and its check
  const std::function<bool()> *done_ = nullptr;
  bool stop_requested_ = false;
  static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;  // no Thumb block starts at an odd address
  std::uint32_t block_address_ = kNoBlock;
  std::uint32_t block_instructions_ = 0;
  std::uint32_t pc_ = 0;
  bool sleeping_ = false;
  bool event_ = false;  // the event register (SEV, exception return; WFE clears it)
  uc_hook instruction_checks_ = 0;
  bool stopped_by_hook_ = false;
  bool check_exceptions_ = false;
  std::uint32_t stop_address_ = 0;  // the block before which the block hook stopped the engine  // an
                                    // exception may preempt at the next block
  std::optional<int> exit_status_;
  std::optional<unsigned> runaway_exception_;
  std::array<char, 64> task_name_{};  // the running task's name, as run_control() shows it
  KernelSeam seam_;
  TaskStacks stacks_;

  ImageDebugger *debugger_ = nullptr;
  bool debug_break_ = false;      // the debugger stops the engine before the next block
  bool resume_in_block_ = false;  // the next block is the rest of one already counted

  std::uint64_t accesses_ = 0;
  PollWatch poll_;
  std::uint64_t skipped_cycles_ = 0;  // turns of polling loops and self-branches not run

  // A bus fault that a register access raised; taken at the next instruction boundary.
  std::optional<std::uint32_t> bus_fault_address_;
  // A load, store or fetch that the engine refused (unmapped or write-protected memory).
  std::optional<std::uint32_t> bad_access_address_;
  bool bad_access_fetch_ = false;
};

}  // namespace potlamp::sim::image
