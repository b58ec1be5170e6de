// Idle, busy-wait and halt on the real core, and the task switches it tells of.
#include "image_seam.h"
#include "port.h"

extern "C" {

void potlamp_task_released(const potlamp::port::TaskContext *) {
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

// Nothing to do on the board; its entry is the seam (image_seam.h), watched by image mode.
[[gnu::noipa, gnu::used]] void task_switched(std::uint32_t, const char *, const TaskContext &) {
  __asm volatile("" : : : "memory");
}

}  // namespace potlamp::port

// The seam's name for the function above (the alias is checked here: a name that is not the
// function's does not compile).
extern "C" [[gnu::alias("_ZN7potlamp4port13task_switchedEmPKcRKNS0_11TaskContextE"), gnu::used,
             gnu::externally_visible]] void
potlamp_task_switched(std::uint32_t, const char *, const potlamp::port::TaskContext &) noexcept;
