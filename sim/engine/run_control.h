// What the harness (Board), the processor that runs the firmware (the host port's side in
// sim/host, or image mode's core in sim/image) and the host program share about a run: where it
// must stop, which task runs, and why the run ended. Internal to sim/ and the host program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

// Why a run ended. Each reason has a rank: a later reason replaces the recorded one only when
// it ranks higher (a failed write after a semihosting exit, a kernel error before the run's end).
enum class StopReason : std::uint8_t {
  none,                  // the run goes on (or it was left without a reason: the interactive quit)
  time_reached,          // the run's --for
  scenario_end,          // the scenario's end line
  signal,                // SIGINT, SIGTERM, SIGHUP or SIGPIPE; detail: the signal's name
  expectations_decided,  // unbounded, and nothing was left to decide or play
  debugger_ended,        // the gdb client detached, killed the run or went away; detail: which, when
  semihosting_exit,      // the image ended itself; status: its own exit status
  failed_write,          // an output or standard output could not be written; detail: which and why
  kernel_error,          // the kernel refused calls; the run went on to its end
  halt,                  // the firmware halted the board; detail: why
  startup_failure,       // the kernel could not start (and halted); detail: why
  runaway,               // a loop that never lets time pass, or an exception storm; detail: the report
  lockup,                // the core could not take a fault; detail: the report
};

const char *stop_reason_name(StopReason reason);

struct Stop {
  StopReason reason = StopReason::none;
  Nanoseconds at = 0;               // virtual time when it was recorded
  int status = 0;                   // a semihosting exit's own status
  std::string detail;               // one line without "potlamp: " or its line feed; may be empty
  std::uint32_t kernel_errors = 0;  // reports of the kernel's misuse checks (each printed as it came)
};

// Records `reason` unless one of a higher or the same rank is recorded already. A reason that
// ends the run (every one but kernel_error) makes the processor return to the harness at once.
void record_stop(Stop &stop, StopReason reason, Nanoseconds at, std::string detail = {}, int status = 0);
// The run cannot go on: the processor stopped it, or the host program did.
bool ends_run(StopReason reason);

// The exit status of a run that ended so: `expectations` (0, or 1 when one failed) for the
// ordinary ends, the image's own status for a semihosting exit that is not 0, 2 for a failed
// write, 3 when the firmware failed (a kernel error, a halt, a start-up failure, a runaway, a
// lockup).
int exit_status(const Stop &stop, int expectations);
// What standard error says about the end once the outputs are closed: whole lines, or nothing
// (a run that ended as asked; a failed write, which its output reported when it failed).
std::string stop_report(const Stop &stop);

struct RunControl {
  Nanoseconds until = 0;                        // virtual time never passes this within a run
  const std::function<bool()> *done = nullptr;  // ends the run early once it holds
  std::uint32_t task_id = 0;
  const char *task_name = "";
  Stop stop;  // why the run ended (reason none while it goes on)

  bool ended() const { return ends_run(stop.reason); }
  void end(StopReason reason, Nanoseconds at, std::string detail = {}, int status = 0) {
    record_stop(stop, reason, at, std::move(detail), status);
  }
};

RunControl &run_control();

}  // namespace potlamp::sim
