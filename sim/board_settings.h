// The board's kernel and console settings around a task list other than the firmware's, for
// programs that boot their own tasks on the simulated board (tests, benchmarks).
#pragma once

#include "bsp.h"
#include "mqx.h"

namespace potlamp::sim {

// The kernel's pool is the board's own, from its start-up record.
inline MQX_INITIALIZATION_STRUCT board_settings(const TASK_TEMPLATE_STRUCT *list) {
  return MQX_INITIALIZATION_STRUCT{BSP_DEFAULT_PROCESSOR_NUMBER,
                                   MQX_init_struct.START_OF_KERNEL_MEMORY,
                                   MQX_init_struct.END_OF_KERNEL_MEMORY,
                                   BSP_DEFAULT_INTERRUPT_STACK_SIZE,
                                   list,
                                   BSP_DEFAULT_MQX_HARDWARE_INTERRUPT_LEVEL_MAX,
                                   BSP_DEFAULT_MAX_MSGPOOLS,
                                   BSP_DEFAULT_MAX_MSGQS,
                                   BSP_DEFAULT_IO_CHANNEL,
                                   BSP_DEFAULT_IO_OPEN_MODE,
                                   nullptr,
                                   BSP_ALARM_FREQUENCY};
}

}  // namespace potlamp::sim
