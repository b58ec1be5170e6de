// K64 interrupt sources the platform uses, as exception numbers (vector-table entries):
// IRQ n is exception 16 + n.
#pragma once

#include <cstdint>

namespace potlamp::k64 {

inline constexpr std::uint32_t INT_UART1_RX_TX = 49;  // IRQ 33: UART1 status sources
inline constexpr std::uint32_t INT_ADC0 = 55;         // IRQ 39
inline constexpr std::uint32_t INT_ADC1 = 89;         // IRQ 73
inline constexpr std::uint32_t INT_PORTA = 75;        // IRQ 59: port A's pin interrupts
inline constexpr std::uint32_t INT_PORTB = 76;
inline constexpr std::uint32_t INT_PORTC = 77;
inline constexpr std::uint32_t INT_PORTD = 78;
inline constexpr std::uint32_t INT_PORTE = 79;

// The pin interrupt of port `port` (0 = A .. 4 = E).
inline constexpr std::uint32_t INT_PORT(unsigned port) {
  return INT_PORTA + port;
}

// The IRQ number of exception `vector`, as the NVIC's registers index it.
inline constexpr unsigned irq_of(std::uint32_t vector) {
  return vector - 16u;
}

}  // namespace potlamp::k64
