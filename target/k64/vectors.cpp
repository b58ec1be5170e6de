// The K64's vector table at address 0: 16 system exceptions and 86 IRQs (port C is vector 77,
// ADC1 vector 89).
#include "exception_handlers.h"
#include "port.h"
#include "startup.h"

namespace {
constexpr std::size_t kIrqCount = 86;
}

// A fault on the board stops it where it stands; a debugger finds the faulting frame on the
// stack it was taken on.
extern "C" void potlamp_fault_handler() {
  potlamp::port::halt(potlamp::port::HaltReason::fault);
}

[[gnu::used, gnu::section(".isr_vector")]] constinit const potlamp::target::VectorTable<kIrqCount>
    vector_table = potlamp::target::make_vector_table<kIrqCount>(potlamp_irq_entry, potlamp_pendsv_handler);
