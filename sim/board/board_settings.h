// The board's kernel and console settings around a task list other than the firmware's, for
// programs that boot their own tasks on the simulated board (tests, benchmarks).
#pragma once

#include "bsp.h"
#include "mqx.h"

namespace potlamp::sim {

// Everything, the kernel's pool included, is the board's own start-up record.
inline MQX_INITIALIZATION_STRUCT board_settings(const TASK_TEMPLATE_STRUCT *list) {
  MQX_INITIALIZATION_STRUCT settings = MQX_init_struct;
  settings.TASK_TEMPLATE_LIST = list;
  return settings;
}

}  // namespace potlamp::sim
