// The processor's own blocks in the System Control Space: the NVIC (with the SCB registers it
// serves) and SysTick, one each per process.
#pragma once

#include "sim/cortex_m4/nvic_model.h"
#include "sim/cortex_m4/systick_model.h"

namespace potlamp::sim {

NvicModel &nvic_model();
SysTickModel &systick_model();

// Maps both on the bus (once per process; later calls do nothing).
void install_core_peripherals();

}  // namespace potlamp::sim
