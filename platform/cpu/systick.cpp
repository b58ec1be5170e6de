// The kernel tick from the core's SysTick timer.
#include "board.h"
#include "cortex_m4_registers.h"
#include "cpu.h"
#include "hw/reg.h"

using namespace potlamp::cortex_m4;

static_assert(potlamp::port::kTickVector == potlamp::cortex_m4::EXC_SYSTICK);

namespace potlamp::port {

void start_tick(std::uint32_t hz) {
  // The counter passes through reload + 1 values per tick: 1000 Hz at 120 MHz gives 119,999.
  // SysTick holds 24 bits, so at 120 MHz hz must be at least 8.
  std::uint32_t reload = board::core_clock_hz() / hz - 1;
  hw::write32(SYST_CSR, 0);
  hw::write32(SYST_RVR, reload);
  // Any write zeroes the counter, so the first tick lasts a full period.
  hw::write32(SYST_CVR, 0);
  hw::write32(SYST_CSR, SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE);
}

}  // namespace potlamp::port
