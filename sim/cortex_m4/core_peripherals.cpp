#include "sim/cortex_m4/core_peripherals.h"

#include "cpu/cortex_m4_registers.h"
#include "sim/engine/machine.h"

namespace potlamp::sim {

// Function-local so that they exist whenever they are first used, even from another file's
// static initialiser.
NvicModel &nvic_model() {
  static NvicModel model;
  return model;
}

SysTickModel &systick_model() {
  static SysTickModel model;
  return model;
}

void install_core_peripherals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  namespace cm = potlamp::cortex_m4;
  // SysTick's four words sit inside the space that the NVIC model serves.
  constexpr std::uint32_t systick_start = cm::SYST_CSR;
  constexpr std::uint32_t systick_end = cm::SYST_CSR + 0x10u;
  Machine &m = Machine::instance();
  m.map(cm::SCS_START, systick_start - cm::SCS_START, &nvic_model());
  m.map(systick_start, systick_end - systick_start, &systick_model());
  m.map(systick_end, cm::SCS_START + cm::SCS_SIZE - systick_end, &nvic_model());
}

}  // namespace potlamp::sim
