// What the user reads of a kernel error report and of a halt, the same for the host build and
// for image mode (which reads the report out of the image's memory).
#pragma once

#include <string>

#include "kernel_error.h"
#include "port.h"
#include "sim/engine/run_control.h"
#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

struct KernelErrorText {
  std::string line;    // "potlamp: kernel error at t=... s: ...\n", with the task and the handler
  StopReason ends;     // kernel_error for a refused call (the run goes on), else halt or startup_failure
  std::string reason;  // for a halt or a start-up failure: why, in a few words
};

// `report` at virtual time `t`; its strings must be readable (image mode passes copies).
KernelErrorText kernel_error_text(Nanoseconds t, const port::KernelErrorReport &report);
// Why the firmware halted, for a halt that no kernel error report explained.
std::string halt_reason_text(port::HaltReason reason);

}  // namespace potlamp::sim
