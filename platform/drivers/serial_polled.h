// Polled console driver on a K64 UART, 8N1. Which UART, its pins, its clock and its baud rate
// come from the board's record. Writes busy-wait on the transmitter; received bytes are kept in
// the board's queue, which reads take from. Open modes: IO_SERIAL_XON_XOFF,
// IO_SERIAL_TRANSLATION, IO_SERIAL_ECHO.
#pragma once

#include <cstdint>

#include "mqx.h"

namespace potlamp::drivers {

struct SerialPolledInit {
  const char *identifier;    // the device's name ("ttyb:")
  std::uint32_t uart_base;   // the UART's register block
  std::uint32_t clock_gate;  // the SIM_SCGCn register that gates it, and its bit there
  std::uint32_t clock_gate_bit;
  std::uint32_t rx_pcr;  // the pin control registers of its receive and transmit pins
  std::uint32_t tx_pcr;
  std::uint32_t pin_mux;          // the pins' function that connects them to the UART
  std::uint32_t module_clock_hz;  // the clock its baud rate generator divides
  std::uint32_t baud_rate;
  char *queue;  // received characters wait here between reads
  unsigned queue_size;
};

// Baud = clock / (16 * (SBR + BRFA / 32)): the divisor in 1/32 steps, rounded to nearest.
constexpr std::uint32_t serial_divisor32(std::uint32_t clock_hz, std::uint32_t baud_rate) {
  return static_cast<std::uint32_t>((2ull * clock_hz + baud_rate / 2) / baud_rate);
}

// Installs the driver as device init.identifier; the record must outlive the system. Returns
// the result of _io_dev_install (MQX_OK on success).
_mqx_uint serial_polled_install(const SerialPolledInit &init);

}  // namespace potlamp::drivers
