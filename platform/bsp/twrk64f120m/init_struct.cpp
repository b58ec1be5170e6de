// The kernel's start-up record for the TWR-K64F120M.
#include "bsp.h"

// The kernel's memory pool: on the board the linker script places it above the static data, on
// the host the port supplies it.
extern "C" unsigned char __kernel_pool_start[], __kernel_pool_end[];

extern "C" const MQX_INITIALIZATION_STRUCT MQX_init_struct = {
    /* PROCESSOR_NUMBER */ BSP_DEFAULT_PROCESSOR_NUMBER,
    /* START_OF_KERNEL_MEMORY */ __kernel_pool_start,
    /* END_OF_KERNEL_MEMORY */ __kernel_pool_end,
    /* INTERRUPT_STACK_SIZE */ BSP_DEFAULT_INTERRUPT_STACK_SIZE,
    /* TASK_TEMPLATE_LIST */ MQX_template_list,
    /* MQX_HARDWARE_INTERRUPT_LEVEL_MAX */ BSP_DEFAULT_MQX_HARDWARE_INTERRUPT_LEVEL_MAX,
    /* MAX_MSGPOOLS */ BSP_DEFAULT_MAX_MSGPOOLS,
    /* MAX_MSGQS */ BSP_DEFAULT_MAX_MSGQS,
    /* IO_CHANNEL */ BSP_DEFAULT_IO_CHANNEL,
    /* IO_OPEN_MODE */ BSP_DEFAULT_IO_OPEN_MODE,
    /* INTERRUPT_STACK_LOCATION */ nullptr,
    /* TICK_FREQUENCY */ BSP_ALARM_FREQUENCY,
};
