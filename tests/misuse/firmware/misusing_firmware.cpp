// A firmware that misuses the kernel in the way POTLAMP_MISUSE names: "handler" calls
// _time_delay from an interrupt handler, "overflow" runs a task into the bottom of its stack,
// "runaway" polls for ever without waiting, "startup" asks for an auto-start task whose stack
// does not fit the kernel's pool. It then prints "went on" if the kernel lets it.
#include <cstdlib>
#include <cstring>

#include "cpu/cortex_m4_registers.h"
#include "fibers.h"
#include "host_control.h"
#include "hw/reg.h"
#include "mqx.h"

namespace {

constexpr _mqx_uint kVector = potlamp::cortex_m4::FIRST_IRQ_VECTOR + 20;

bool misuse_is(const char *name) {
  const char *misuse = std::getenv("POTLAMP_MISUSE");
  return misuse != nullptr && std::strcmp(misuse, name) == 0;
}

LWSEM_STRUCT never_posted;

void misuser_task(uint32_t) {
  const char *misuse = std::getenv("POTLAMP_MISUSE");
  _io_printf("misuser started\n");
  _time_delay(10);
  if (misuse != nullptr && std::strcmp(misuse, "handler") == 0) {
    _int_install_isr(
        kVector, [](void *) { _time_delay(10); }, nullptr);
    _nvic_int_init(kVector, 3, true);
    potlamp::hw::write32(potlamp::cortex_m4::NVIC_ISPR,
                         1u << (kVector - potlamp::cortex_m4::FIRST_IRQ_VECTOR));
  } else if (misuse != nullptr && std::strcmp(misuse, "overflow") == 0) {
    // What a runaway recursion leaves: the deepest bytes of the stack written.
    namespace host = potlamp::port::host;
    std::memset(host::fiber_stack_bottom(*host::running_context()), 0, 32);
  } else if (misuse_is("runaway")) {
    potlamp::port::host::set_runaway_limit(100'000);  // found at once, not after 200 million calls
    _lwsem_create(&never_posted, 0);
    while (!_lwsem_poll(&never_posted)) {
    }
  }
  _time_delay(10);  // the switch away checks this task's stack
  _io_printf("went on\n");
  for (;;) _time_delay(1000);
}

}  // namespace

// Set before the kernel starts: the list is initialised with the program's statics.
extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, misuser_task, misuse_is("startup") ? 1u << 20 : 1500, 11, "misuser", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
