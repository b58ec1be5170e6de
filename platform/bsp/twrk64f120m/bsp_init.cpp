// Board support start-up, run by the kernel's initialisation task before any application task.
#include "board_facts.h"
#include "bsp.h"
#include "serial_polled.h"

namespace {

namespace board = potlamp::board;
namespace k64 = potlamp::k64;

char console_queue[board::kConsoleQueueSize];

// The console driver's record: which UART, its pins, its clock and its baud rate.
const potlamp::drivers::SerialPolledInit console_init = {
    .identifier = board::kConsoleChannel,
    .uart_base = board::kConsoleUartBase,
    .clock_gate = board::kConsoleUartGate,
    .clock_gate_bit = board::kConsoleUartGateBit,
    .rx_pcr = k64::PORT_PCR(board::kConsoleRxPin.port, board::kConsoleRxPin.pin),
    .tx_pcr = k64::PORT_PCR(board::kConsoleTxPin.port, board::kConsoleTxPin.pin),
    .pin_mux = board::kConsolePinMux,
    .module_clock_hz = board::kConsoleUartClockHz,
    .baud_rate = board::kConsoleBaudRate,
    .queue = console_queue,
    .queue_size = board::kConsoleQueueSize,
};

// SBR 65 and BRFA 3: 115,176 baud, 0.02 % below the nominal rate.
static_assert(potlamp::drivers::serial_divisor32(board::kConsoleUartClockHz, board::kConsoleBaudRate) ==
              65 * 32 + 3);

}  // namespace

extern "C" _mqx_uint _bsp_init(void) {
  potlamp::drivers::serial_polled_install(console_init);
  // Without a console the handles stay null and every print is dropped.
  _io_open_standard_channel();
  return MQX_OK;
}
