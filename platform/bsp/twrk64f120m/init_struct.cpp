// The kernel's start-up record for the TWR-K64F120M.
#include "bsp.h"

#include <cstddef>

namespace {

// The kernel's memory pool, the same on every build: 248 KB of the board's 256 KB of RAM. The
// rest holds the main stack and the static data; the board's linker script puts the pool at the
// top of RAM and refuses an image where they would overlap. No start-up code clears it.
constexpr std::size_t kKernelPoolBytes = 248 * 1024;
alignas(16) [[gnu::section(".noinit.kernel_pool")]] unsigned char kernel_pool[kKernelPoolBytes];

}  // namespace

extern "C" const MQX_INITIALIZATION_STRUCT MQX_init_struct = {
    /* PROCESSOR_NUMBER */ BSP_DEFAULT_PROCESSOR_NUMBER,
    /* START_OF_KERNEL_MEMORY */ kernel_pool,
    /* END_OF_KERNEL_MEMORY */ kernel_pool + kKernelPoolBytes,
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
