// The kernel's start-up record for the TWR-K64F120M.
#include <cstddef>

#include "board_facts.h"
#include "bsp.h"

namespace board = potlamp::board;

namespace {

// The kernel's memory pool, the same on every build: 248 KB of the board's 256 KB of RAM. The
// rest holds the main stack and the static data; the board's linker script puts the pool at the
// top of RAM and refuses an image where they would overlap. No start-up code clears it.
constexpr std::size_t kKernelPoolBytes = 248 * 1024;
alignas(16) [[gnu::section(".noinit.kernel_pool")]] unsigned char kernel_pool[kKernelPoolBytes];

}  // namespace

extern "C" const MQX_INITIALIZATION_STRUCT MQX_init_struct = {
    /* PROCESSOR_NUMBER */ board::kProcessorNumber,
    /* START_OF_KERNEL_MEMORY */ kernel_pool,
    /* END_OF_KERNEL_MEMORY */ kernel_pool + kKernelPoolBytes,
    /* INTERRUPT_STACK_SIZE */ board::kInterruptStackSize,
    /* TASK_TEMPLATE_LIST */ MQX_template_list,
    /* MQX_HARDWARE_INTERRUPT_LEVEL_MAX */ board::kHardwareInterruptLevelMax,
    /* MAX_MSGPOOLS */ board::kMaxMessagePools,
    /* MAX_MSGQS */ board::kMaxMessageQueues,
    /* IO_CHANNEL */ board::kConsoleChannel,
    /* IO_OPEN_MODE */ board::kConsoleOpenMode,
    /* INTERRUPT_STACK_LOCATION */ nullptr,
    /* TICK_FREQUENCY */ BSP_ALARM_FREQUENCY,
};
