// Critical sections through BASEPRI: levels are CORTEX_PRIOR values with three priority bits.
#include "mqx.h"
#include "port.h"

namespace potlamp::port {

void mask_from(std::uint32_t level) {
  std::uint32_t basepri = CORTEX_PRIOR(level);
  // The isb makes the new mask hold for the very next instruction.
  __asm volatile("msr basepri, %0\n\tisb" : : "r"(basepri) : "memory");
}

void unmask_all() {
  // An interrupt or a PendSV that waited for this is taken before the next instruction.
  __asm volatile("msr basepri, %0\n\tdsb\n\tisb" : : "r"(0u) : "memory");
}

// Thread mode only (a handler never blocks): with BASEPRI lifted, the pended PendSV is taken
// before the next instruction, and resumes this task with BASEPRI as the kernel set it back.
void switch_away() {
  __asm volatile("msr basepri, %0\n\tdsb\n\tisb" : : "r"(0u) : "memory");
}

}  // namespace potlamp::port
