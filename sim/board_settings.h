// The board's kernel and console settings around a task list other than the firmware's, for
// programs that boot their own tasks on the simulated board (tests, benchmarks).
#pragma once

#include "bsp.h"
#include "mqx.h"

extern "C" unsigned char __kernel_pool_start[];
extern "C" unsigned char __kernel_pool_end[];

namespace potlamp::sim {

constexpr MQX_INITIALIZATION_STRUCT board_settings(const TASK_TEMPLATE_STRUCT *list) {
  return MQX_INITIALIZATION_STRUCT{BSP_DEFAULT_PROCESSOR_NUMBER,
                                   __kernel_pool_start,
                                   __kernel_pool_end,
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
