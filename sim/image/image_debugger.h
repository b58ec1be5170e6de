// The gdb server's hold on image mode's core (--gdb): it halts the core between instructions
// and serves the client meanwhile, so virtual time stands still while the core is halted and
// moves on only by the instructions that run. Breakpoints are code hooks on their addresses
// only, a step is a code hook on every address while it lasts, and watchpoints are memory hooks
// on the watched bytes: with none of them set the core runs at its usual speed.
//
// A stop inside a block of instructions leaves the block's accounting as it was: on resuming,
// the rest of the block runs as if it had never stopped, so the console's bytes and their times
// are those of a run without the debugger.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sim/image/gdb_listener.h"
#include "sim/image/gdb_server.h"
#include "sim/image/unicorn_library.h"

namespace potlamp::sim::image {

class ImageProcessor;

class ImageDebugger final : public gdb::GdbTarget {
 public:
  // `halt_at_reset`: the core waits at its reset vector for a client (else it runs at once and
  // halts when one connects). `stop_fd`, when not -1, becomes readable when a signal asks the run
  // to end: a halted core's wait ends then.
  ImageDebugger(ImageProcessor &processor, gdb::GdbListener listener, bool halt_at_reset, int stop_fd);
  ~ImageDebugger() override;

  // Called after each resume, so that a paced run takes up the wall clock from there.
  void on_resume(std::function<void()> resumed) { resumed_ = std::move(resumed); }

  // For the processor, between slices: the core should halt now (at reset, after Ctrl-C, for a
  // new client, or for a watchpoint that hit at the end of a slice).
  bool wants_halt();
  // For the processor, after the engine returned: a breakpoint, step or watchpoint stopped it.
  bool stop_pending() const { return stop_.has_value(); }
  bool stopped_in_block() const { return stopped_in_block_; }
  // Halts the core and serves the client; false when the run ends (the client detached, killed
  // or went away, or a signal came).
  bool halt();

  // The run ended because of the debugger (the run's stop says why: debugger_ended).
  bool ended() const { return ended_; }
  // The run ended by itself (--for, the scenario's end, the image's exit): a client that let the
  // core run gets the exit status.
  void finish(int status);

  // GdbTarget.
  std::uint64_t read_register(unsigned n) override;
  void write_register(unsigned n, std::uint64_t value) override;
  bool read_memory(std::uint32_t address, std::uint8_t *to, std::size_t bytes) override;
  bool write_memory(std::uint32_t address, const std::uint8_t *from, std::size_t bytes) override;
  bool set_breakpoint(std::uint32_t address, bool insert) override;
  bool set_watchpoint(gdb::WatchKind kind, std::uint32_t address, std::uint32_t bytes, bool insert) override;
  void reset() override;

 private:
  struct Watch {
    gdb::WatchKind kind;
    std::uint32_t address;
    std::uint32_t bytes;
    uc_hook hook;
  };
  static void on_breakpoint(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_step(uc_engine *, std::uint64_t address, std::uint32_t size, void *self);
  static void on_watch(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                       void *self);
  void stop_in_block(std::uint32_t address);
  void set_stepping(bool on);
  void forget_code(std::uint32_t address, std::uint32_t bytes);
  void forget_accesses();
  void forget_all_code();
  bool connect();
  // No more halts; `reason` (none for a signal) becomes the run's stop.
  void end(const char *reason);

  ImageProcessor &processor_;
  gdb::GdbListener listener_;
  std::unique_ptr<gdb::GdbServer> server_;
  int stop_fd_;
  std::function<void()> resumed_;
  bool halt_requested_;
  std::optional<gdb::StopReason> stop_;
  bool stopped_in_block_ = false;
  std::map<std::uint32_t, uc_hook> breakpoints_;
  std::map<std::pair<std::uint32_t, int>, Watch> watches_;  // by address and kind
  std::optional<uc_hook> step_hook_;
  bool step_first_ = false;      // the step's first hook call is still to come
  std::uint32_t step_from_ = 0;  // the instruction the step runs
  std::chrono::steady_clock::time_point next_look_{};
  bool ended_ = false;
};

}  // namespace potlamp::sim::image
