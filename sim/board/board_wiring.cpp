// The tower board's wiring around the chip: what the chip's models raise at its pins and lines
// goes to the LEDs, the console and the observers.
#include "sim/board/board_wiring.h"

#include "bsp/twrk64f120m/board_facts.h"
#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/board/console.h"
#include "sim/board/leds.h"
#include "sim/cortex_m4/systick_model.h"
#include "sim/k64/chip_wiring.h"
#include "sim/k64/uart_model.h"

namespace potlamp::sim {

// The console is UART1, and SysTick counts the core clock at the board's speed.
static_assert(board::kConsoleUartBase == k64::UART1_BASE && UartModel::kNumber == 1);
static_assert(board::kCoreClockHz == SysTickModel::kCoreClockHz);
static_assert(board::kConsoleUartClockHz == board::kCoreClockHz, "UART1 runs from the core clock");

namespace {

class BoardWiring final : public ChipWiring {
 public:
  void pin_state(Nanoseconds t, unsigned port, unsigned pin, PinState state) override {
    for (Observer *o : observers().all) o->pin_state(t, port, pin, state);
  }
  void pin_level(Nanoseconds t, unsigned port, unsigned pin, bool level) override {
    for (Observer *o : observers().all) o->pin(t, port, pin, level);
  }
  void port_settled(unsigned port) override {
    if (port == Leds::kPort) leds().update();
  }
  void pins_reset() override { leds().resettle(); }
  void uart_sent(Nanoseconds t, unsigned uart, std::uint8_t byte) override {
    if (uart == UartModel::kNumber) serial_console().received(t, byte);
  }
};

BoardWiring wiring;

}  // namespace

void wire_board() {
  connect_chip(&wiring);
}

}  // namespace potlamp::sim
