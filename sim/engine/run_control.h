// What the harness (Board) and the simulated processor's side (host_machine) share about a run:
// where it must stop, and which task runs. Internal to sim/.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

struct RunControl {
  Nanoseconds stop = 0;                         // virtual time never passes this within a run
  const std::function<bool()> *done = nullptr;  // ends the run early once it holds
  std::uint32_t task_id = 0;
  const char *task_name = "";
  std::uint32_t kernel_errors = 0;  // reports of the kernel's misuse checks
  bool kernel_halted = false;       // a report after which the kernel stopped the firmware
};

RunControl &run_control();

}  // namespace potlamp::sim
