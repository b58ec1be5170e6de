// Context-switch requests pend PendSV; it runs once no handler is active and nothing masks it.
#include "cortex_m4_registers.h"
#include "cpu.h"
#include "hw/reg.h"

namespace potlamp::port {

void request_switch() {
  hw::write32(cortex_m4::SCB_ICSR, cortex_m4::SCB_ICSR_PENDSVSET);
}

}  // namespace potlamp::port
