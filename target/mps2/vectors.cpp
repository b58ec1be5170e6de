// The mps2-an386 vector table at address 0: 16 system exceptions and its 32 IRQs.
#include "exception_handlers.h"
#include "semihosting.h"
#include "startup.h"

namespace {
constexpr std::size_t kIrqCount = 32;
}

// A fault ends the emulator run with a failure status, so that a test sees it at once.
extern "C" void potlamp_fault_handler() {
  potlamp::target::semihosting_exit(false);
}

[[gnu::used, gnu::section(".isr_vector")]] constinit const potlamp::target::VectorTable<kIrqCount>
    vector_table = potlamp::target::make_vector_table<kIrqCount>(potlamp_irq_entry, potlamp_pendsv_handler);
