// Idle, busy-wait and halt on the real core.
#include "port.h"

namespace potlamp::port {

void idle() {
  __asm volatile("wfi" : : : "memory");
}

// Device flags change by themselves on the board: nothing to do between two looks.
void spin() {}

void halt() {
  __asm volatile("cpsid i" : : : "memory");
  for (;;) __asm volatile("wfi");
}

// Nothing watches task switches on the board.
void task_switched(std::uint32_t, const char *) {}

}  // namespace potlamp::port
