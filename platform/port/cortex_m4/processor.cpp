// Idle, busy-wait and halt on the real core, and the task switches it tells of.
#include "image_seam.h"
#include "port.h"

extern "C" {

void potlamp_task_switched(std::uint32_t, const char *) {
  __asm volatile("" : : : "memory");
}

void potlamp_halted(std::uint32_t) {
  __asm volatile("" : : : "memory");
}
}

namespace potlamp::port {

void idle() {
  __asm volatile("wfi" : : : "memory");
}

// Device flags change by themselves on the board: nothing to do between two looks.
void spin() {}

void halt(HaltReason reason) {
  __asm volatile("cpsid i" : : : "memory");
  potlamp_halted(static_cast<std::uint32_t>(reason));
  for (;;) __asm volatile("wfi");
}

void task_switched(std::uint32_t task_id, const char *name) {
  potlamp_task_switched(task_id, name);
}

}  // namespace potlamp::port
