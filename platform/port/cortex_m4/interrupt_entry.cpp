// Every exception that the kernel dispatches enters here: IPSR names the exception.
#include "exception_handlers.h"
#include "kernel_callbacks.h"
#include "port.h"

extern "C" void potlamp_irq_entry() {
  std::uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  potlamp::kernel::dispatch_interrupt(ipsr & 0x1FFu);
}
