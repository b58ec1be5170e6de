// The kernel's start-up record for the mps2-an386 conformance image.
#include <cstddef>

#include "board_facts.h"
#include "bsp.h"

namespace {

namespace mps2 = potlamp::mps2;

// The linker script puts the pool at the top of RAM (.noinit.kernel_pool); no start-up code
// clears it.
alignas(16) [[gnu::section(".noinit.kernel_pool")]] unsigned char kernel_pool[mps2::kKernelPoolBytes];

}  // namespace

extern "C" const MQX_INITIALIZATION_STRUCT MQX_init_struct = {
    /* PROCESSOR_NUMBER */ mps2::kProcessorNumber,
    /* START_OF_KERNEL_MEMORY */ kernel_pool,
    /* END_OF_KERNEL_MEMORY */ kernel_pool + mps2::kKernelPoolBytes,
    /* INTERRUPT_STACK_SIZE */ mps2::kInterruptStackSize,
    /* TASK_TEMPLATE_LIST */ MQX_template_list,
    /* MQX_HARDWARE_INTERRUPT_LEVEL_MAX */ mps2::kHardwareInterruptLevelMax,
    /* MAX_MSGPOOLS */ mps2::kMaxMessagePools,
    /* MAX_MSGQS */ mps2::kMaxMessageQueues,
    /* IO_CHANNEL */ mps2::kConsoleChannel,
    /* IO_OPEN_MODE */ mps2::kConsoleOpenMode,
    /* INTERRUPT_STACK_LOCATION */ nullptr,
    /* TICK_FREQUENCY */ mps2::kTickFrequency,
};
