// The board's peripheral models on the register bus. Each is mapped here, once per process, so
// that every program using the board has all of them, and Machine::reset() resets them in this
// order: the core's own blocks first, then the SIM and the clock generator, whose core clock the
// UART reads as it resets.
#include "sim/board/board_models.h"

#include "bsp/twrk64f120m/clock_setup.h"
#include "k64/clock_registers.h"
#include "k64/registers.h"
#include "sim/board/board_wiring.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/machine.h"
#include "sim/k64/adc_model.h"
#include "sim/k64/clock_model.h"
#include "sim/k64/gpio_model.h"
#include "sim/k64/port_model.h"
#include "sim/k64/sim_model.h"
#include "sim/k64/uart_model.h"
#include "sim/k64/watchdog_model.h"

namespace potlamp::sim {

void install_models() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  namespace k64 = potlamp::k64;
  wire_board();
  namespace setup = board::clock_setup;
  namespace k = k64::clock;
  clock_model().set_board_clocks(ClockModel::BoardClocks{
      .extal0_hz = setup::kExternalClockHz,
      .mcg_c1 = setup::kC1Pll,  // PEE
      .mcg_c2 = 0x80u | k::MCG_C2_RANGE_VERY_HIGH,
      .mcg_c5 = setup::kPrdiv0Div20,
      .mcg_c6 = setup::kC6Pll,
      .sim_clkdiv1 = setup::kClkdiv1,
  });
  install_core_peripherals();
  Machine &m = Machine::instance();
  m.map(SimModel::kBase, SimModel::kSize, &sim_model());
  m.map(k64::clock::MCG_BASE, k64::clock::MCG_SIZE, &clock_model());
  m.map(PortModel::kBase, PortModel::kPorts * PortModel::kPortSize, &port_model());
  m.map(GpioModel::kBase, GpioModel::kPorts * GpioModel::kPortSize, &gpio_model());
  m.map(k64::ADC0_BASE, AdcModel::kSize, &adc0_model());
  m.map(k64::ADC1_BASE, AdcModel::kSize, &adc1_model());
  m.map(UartModel::kBase, UartModel::kSize, &uart1());
  m.map(k64::clock::WDOG_BASE, k64::clock::WDOG_SIZE, &watchdog_model());
}

}  // namespace potlamp::sim
