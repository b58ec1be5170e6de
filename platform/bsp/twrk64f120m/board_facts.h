// The TWR-K64F120M's board facts: which pins the LEDs and the button use, the console's UART, its
// pins and baud rate, and the clocks. The pins the application names (BSP_LED1.., BSP_SW1) are
// defined once, in bsp.h; this header gives them, and what the application never names, to the
// board support, the simulated board, the host program and the tests.
#pragma once

#include <cstdint>

#include "bsp.h"
#include "clock_setup.h"
#include "k64/interrupts.h"
#include "k64/registers.h"

namespace potlamp::board {

// A pin of the K64: port index (0 = A .. 4 = E) and pin number.
struct Pin {
  unsigned port;
  unsigned pin;
};

constexpr Pin pin_of(LWGPIO_PIN_ID id) {
  return Pin{(id & LWGPIO_PORT_MASK) >> LWGPIO_PORT_SHIFT, id & LWGPIO_PIN_MASK};
}

// The four LEDs, green, orange, red and blue, each lit while its pin drives low.
inline constexpr unsigned kLedCount = 4;
inline constexpr Pin kLedPins[kLedCount] = {pin_of(BSP_LED1), pin_of(BSP_LED2), pin_of(BSP_LED3),
                                            pin_of(BSP_LED4)};
inline constexpr unsigned kLedPort = kLedPins[0].port;
static_assert(kLedPins[1].port == kLedPort && kLedPins[2].port == kLedPort && kLedPins[3].port == kLedPort,
              "the LEDs share one port");

// Push button SW1: pressed, it pulls its pin low.
inline constexpr Pin kButtonPin = pin_of(BSP_SW1);
inline constexpr std::uint32_t kButtonVector = k64::INT_PORT(kButtonPin.port);

// The console: UART1, receiving on PTC3 and transmitting on PTC4 (both ALT3), 115200 baud 8N1,
// clocked from the core clock as UART0 and UART1 are.
inline constexpr std::uint32_t kConsoleUartBase = k64::UART1_BASE;
inline constexpr std::uint32_t kConsoleUartGate = k64::SIM_SCGC4;
inline constexpr std::uint32_t kConsoleUartGateBit = k64::SIM_SCGC4_UART1;
inline constexpr std::uint32_t kConsoleVector = k64::INT_UART1_RX_TX;
inline constexpr Pin kConsoleRxPin = {2, 3};
inline constexpr Pin kConsoleTxPin = {2, 4};
inline constexpr std::uint32_t kConsolePinMux = 3;
inline constexpr std::uint32_t kConsoleBaudRate = 115200;
inline constexpr unsigned kConsoleQueueSize = 64;  // received characters kept between reads

// The kernel's start-up settings (MQX_init_struct) and the console channel every task opens.
inline constexpr _mqx_uint kProcessorNumber = 1;
inline constexpr _mqx_uint kInterruptStackSize = 1024;
inline constexpr _mqx_uint kHardwareInterruptLevelMax = 2;
inline constexpr _mqx_uint kMaxMessagePools = 2;
inline constexpr _mqx_uint kMaxMessageQueues = 16;
inline constexpr const char *kConsoleChannel = "ttyb:";
inline constexpr std::uint32_t kConsoleOpenMode = IO_SERIAL_XON_XOFF | IO_SERIAL_TRANSLATION | IO_SERIAL_ECHO;

// The clocks the start-up code leaves (clock_setup.h).
inline constexpr std::uint32_t kCoreClockHz = clock_setup::kCoreClockHz;
inline constexpr std::uint32_t kBusClockHz = clock_setup::kBusClockHz;
inline constexpr std::uint32_t kConsoleUartClockHz = kCoreClockHz;

}  // namespace potlamp::board
