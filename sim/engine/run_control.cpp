/*
 * Decides which reason for a run's end is kept, and turns the kept one into an exit status and a
 * text for standard error. Reasons come in through record_stop, which compares their ranks and
 * lets a higher one replace what a Stop holds. exit_status and stop_report then read that Stop
 * without changing it, so they belong after the last reason has been recorded. The accessor
 * run_control hands out one shared RunControl, whose own Stop is filled in the same way through
 * its end method.
 */
#include "sim/engine/run_control.h"

#include <utility>

namespace potlamp::sim {

namespace {

// The ordinary ends rank lowest; what the firmware did wrong ranks highest, so it is what a run
// that also reached its time, or whose write failed afterwards, reports.
int rank(StopReason reason) {
  // Only the order of these numbers matters, and only record_stop compares them. Reasons with the
  // same number never displace each other: a signal that arrives after time_reached leaves
  // time_reached in place.
  switch (reason) {
    case StopReason::none:
      return 0;
    case StopReason::time_reached:
    case StopReason::scenario_end:
    case StopReason::signal:
    case StopReason::expectations_decided:
    case StopReason::debugger_ended:
      return 1;
    case StopReason::semihosting_exit:
      return 2;
    case StopReason::failed_write:
      return 3;
    case StopReason::kernel_error:
      return 4;
    case StopReason::halt:
    case StopReason::startup_failure:
    case StopReason::runaway:
    case StopReason::lockup:
      return 5;
  }
  return 0;
}

std::string errors_text(std::uint32_t errors) {
  return "the kernel reported " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
}

}  // namespace

// The object is built on the first call and lives until the program exits; callers share it by
// reference, so a change made through one is seen by the others.
RunControl &run_control() {
  static RunControl control;
  return control;
}

const char *stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::none:
      return "none";
    case StopReason::time_reached:
      return "time reached";
    case StopReason::scenario_end:
      return "scenario end";
    case StopReason::signal:
      return "signal";
    case StopReason::expectations_decided:
      return "expectations decided";
    case StopReason::debugger_ended:
      return "debugger ended";
    case StopReason::semihosting_exit:
      return "semihosting exit";
    case StopReason::failed_write:
      return "failed write";
    case StopReason::kernel_error:
      return "kernel error";
    case StopReason::halt:
      return "halt";
    case StopReason::startup_failure:
      return "start-up failure";
    case StopReason::runaway:
      return "runaway";
    case StopReason::lockup:
      return "lockup";
  }
  return "?";
}

// An equal rank is refused too, so the first of two equals keeps its time, detail and status.
// Recording none never has an effect, since its rank is the lowest. The count in kernel_errors is
// left alone here, whichever reason wins.
void record_stop(Stop &stop, StopReason reason, Nanoseconds at, std::string detail, int status) {
  if (rank(reason) <= rank(stop.reason)) return;
  stop.reason = reason;
  stop.at = at;
  stop.detail = std::move(detail);
  stop.status = status;
}

bool ends_run(StopReason reason) {
  return reason != StopReason::none && reason != StopReason::kernel_error;
}

int exit_status(const Stop &stop, int expectations) {
  switch (stop.reason) {
    case StopReason::none:
    case StopReason::time_reached:
    case StopReason::scenario_end:
    case StopReason::signal:
    case StopReason::expectations_decided:
    case StopReason::debugger_ended:
      return expectations;
    case StopReason::semihosting_exit:  // taken as exit() takes a status: its low 8 bits
      // Status 3 gives 3 and -1 gives 255, but 256 has low bits of 0 and falls back to the
      // expectations' result.
      return (stop.status & 255) != 0 ? stop.status & 255 : expectations;
    case StopReason::failed_write:
      return 2;
    case StopReason::kernel_error:
    case StopReason::halt:
    case StopReason::startup_failure:
    case StopReason::runaway:
    case StopReason::lockup:
      return 3;
  }
  return 3;
}

std::string stop_report(const Stop &stop) {
  const std::uint32_t errors = stop.kernel_errors;
  switch (stop.reason) {
    case StopReason::none:
    case StopReason::time_reached:
    case StopReason::scenario_end:
    case StopReason::signal:
    case StopReason::failed_write:
      return "";
    case StopReason::semihosting_exit: {
      // Said, so that a program's own 2 or 3 is not read as potlamp's refusal or a failure.
      if (stop.status == 0) return "";
      // Unsigned, so a negative status prints as its 32-bit pattern: -1 reads as 4294967295,
      // followed by "(exit status 255)". A status of 7 fits in 8 bits and gets no such addition.
      const auto own = static_cast<std::uint32_t>(stop.status);
      return "potlamp: the image ended itself (semihosting exit) with status " + std::to_string(own) +
             ((own & 255u) != own ? " (exit status " + std::to_string(own & 255u) + ")" : std::string()) +
             "\n";
    }
    case StopReason::expectations_decided:
    case StopReason::debugger_ended:
      return "potlamp: " + stop.detail + "\n";
    case StopReason::kernel_error:
      return "potlamp: " + errors_text(errors) + "\n";
    case StopReason::halt:
      // With errors counted, the count takes the place of the halt's detail.
      if (errors > 0) return "potlamp: " + errors_text(errors) + " and halted the board\n";
      return "potlamp: the firmware halted the board: " + stop.detail + "\n";
    case StopReason::startup_failure:
      return "potlamp: " + errors_text(errors) +
             " and halted the board before its tasks ran: " + stop.detail + "\n";
    case StopReason::runaway:
    case StopReason::lockup:
      // The detail comes first, and the error count follows as a second line only when there is
      // one.
      return "potlamp: " + stop.detail + "\n" + (errors > 0 ? "potlamp: " + errors_text(errors) + "\n" : "");
  }
  return "";
}

}  // namespace potlamp::sim
