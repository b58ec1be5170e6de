// K64 peripheral registers used by the drivers (and modelled by the simulated board).
#pragma once

#include <cstdint>

namespace potlamp::k64 {

// SIM: clock gating.
inline constexpr std::uint32_t SIM_SCGC3 = 0x40048030u;
inline constexpr std::uint32_t SIM_SCGC4 = 0x40048034u;
inline constexpr std::uint32_t SIM_SCGC5 = 0x40048038u;
inline constexpr std::uint32_t SIM_SCGC6 = 0x4004803Cu;
inline constexpr std::uint32_t SIM_CLKDIV1 = 0x40048044u;
inline constexpr std::uint32_t SIM_SCGC3_ADC1 = 1u << 27;
inline constexpr std::uint32_t SIM_SCGC4_UART1 = 1u << 11;
// Port n's gate is this bit shifted left by n, so port C (2) is bit 11. A port's gate must be on
// before its PORT registers are touched, as an access to an unclocked module faults.
inline constexpr std::uint32_t SIM_SCGC5_PORTA = 1u << 9;  // ports A..E: bits 9..13
inline constexpr std::uint32_t SIM_SCGC5_PORTS_A_TO_E = 0x1Fu << 9;
inline constexpr std::uint32_t SIM_SCGC6_ADC0 = 1u << 27;

// PORT: pin control, one block per port A..E.
inline constexpr std::uint32_t PORT_BASE[5] = {0x40049000u, 0x4004A000u, 0x4004B000u, 0x4004C000u,
                                               0x4004D000u};
// Each pin has one 32-bit register, so PTC3 (port 2, pin 3) gives 0x4004B000 + 12 = 0x4004B00C.
// The port must be 0..4 and the pin 0..31; pin 32 would land on PORT_GPCLR at offset 0x80.
inline constexpr std::uint32_t PORT_PCR(unsigned port, unsigned pin) {
  return PORT_BASE[port] + 4u * pin;
}
inline constexpr std::uint32_t PORT_GPCLR = 0x80u;
inline constexpr std::uint32_t PORT_GPCHR = 0x84u;
// One flag per pin, cleared by writing 1. Write just the bits being handled: writing back the
// value read would also clear the other pins' pending flags.
inline constexpr std::uint32_t PORT_ISFR = 0xA0u;
inline constexpr std::uint32_t PORT_PCR_PS = 1u << 0;  // pull select: 1 up
inline constexpr std::uint32_t PORT_PCR_PE = 1u << 1;  // pull enable
inline constexpr std::uint32_t PORT_PCR_SRE = 1u << 2;
inline constexpr std::uint32_t PORT_PCR_PFE = 1u << 4;
inline constexpr std::uint32_t PORT_PCR_ODE = 1u << 5;
inline constexpr std::uint32_t PORT_PCR_DSE = 1u << 6;
inline constexpr std::uint32_t PORT_PCR_MUX_SHIFT = 8u;
inline constexpr std::uint32_t PORT_PCR_MUX_MASK = 7u << 8;
inline constexpr std::uint32_t PORT_PCR_IRQC_SHIFT = 16u;
inline constexpr std::uint32_t PORT_PCR_IRQC_MASK = 0xFu << 16;
// Also cleared by writing 1, so a read-modify-write of a PCR drops a pending pin interrupt unless
// this bit is masked out of the value written.
inline constexpr std::uint32_t PORT_PCR_ISF = 1u << 24;
// IRQC values
inline constexpr std::uint32_t IRQC_DISABLED = 0x0u;
// These values are unshifted: falling edge goes into a PCR as 0xA << 16 = 0x000A0000. The two
// logic-level settings raise the flag again for as long as the level holds.
inline constexpr std::uint32_t IRQC_LOGIC_ZERO = 0x8u;
inline constexpr std::uint32_t IRQC_RISING = 0x9u;
inline constexpr std::uint32_t IRQC_FALLING = 0xAu;
inline constexpr std::uint32_t IRQC_EITHER = 0xBu;
inline constexpr std::uint32_t IRQC_LOGIC_ONE = 0xCu;

// GPIO: one block per port A..E.
inline constexpr std::uint32_t GPIO_BASE[5] = {0x400FF000u, 0x400FF040u, 0x400FF080u, 0x400FF0C0u,
                                               0x400FF100u};
inline constexpr std::uint32_t GPIO_PDOR = 0x00u;
// Set, clear and toggle act on the bits written as 1 and leave the rest alone, so pins sharing a
// port need no read-modify-write of PDOR and no interrupt masking.
inline constexpr std::uint32_t GPIO_PSOR = 0x04u;
inline constexpr std::uint32_t GPIO_PCOR = 0x08u;
inline constexpr std::uint32_t GPIO_PTOR = 0x0Cu;
inline constexpr std::uint32_t GPIO_PDIR = 0x10u;
inline constexpr std::uint32_t GPIO_PDDR = 0x14u;

// ADC0 / ADC1.
inline constexpr std::uint32_t ADC0_BASE = 0x4003B000u;
inline constexpr std::uint32_t ADC1_BASE = 0x400BB000u;
// With software triggering, writing this register starts the conversion, so clock, mode and
// averaging have to be configured first.
inline constexpr std::uint32_t ADC_SC1A = 0x00u;
inline constexpr std::uint32_t ADC_SC1B = 0x04u;
inline constexpr std::uint32_t ADC_CFG1 = 0x08u;
inline constexpr std::uint32_t ADC_CFG2 = 0x0Cu;
inline constexpr std::uint32_t ADC_RA = 0x10u;
inline constexpr std::uint32_t ADC_RB = 0x14u;
inline constexpr std::uint32_t ADC_SC2 = 0x20u;
inline constexpr std::uint32_t ADC_SC3 = 0x24u;
inline constexpr std::uint32_t ADC_SC1_COCO = 1u << 7;
inline constexpr std::uint32_t ADC_SC1_AIEN = 1u << 6;
inline constexpr std::uint32_t ADC_SC1_DIFF = 1u << 5;
inline constexpr std::uint32_t ADC_SC1_ADCH_MASK = 0x1Fu;  // 31: module disabled
inline constexpr std::uint32_t ADC_CFG1_ADLPC = 1u << 7;
// The field holds the exponent: 3 divides by 8, taking a 60 MHz bus clock to 7.5 MHz.
inline constexpr std::uint32_t ADC_CFG1_ADIV_SHIFT = 5u;  // divide by 1, 2, 4, 8
inline constexpr std::uint32_t ADC_CFG1_ADIV_MASK = 3u << 5;
inline constexpr std::uint32_t ADC_CFG1_ADLSMP = 1u << 4;
inline constexpr std::uint32_t ADC_CFG1_MODE_SHIFT = 2u;  // 3: 16-bit single-ended
inline constexpr std::uint32_t ADC_CFG1_MODE_MASK = 3u << 2;
inline constexpr std::uint32_t ADC_CFG1_ADICLK_MASK = 3u;  // 0 bus, 1 bus/2, 2 alt, 3 async
// Picks the b inputs of channels 4..7 for the whole converter, not for one channel.
inline constexpr std::uint32_t ADC_CFG2_MUXSEL = 1u << 4;
inline constexpr std::uint32_t ADC_CFG2_ADACKEN = 1u << 3;
inline constexpr std::uint32_t ADC_CFG2_ADHSC = 1u << 2;
inline constexpr std::uint32_t ADC_SC2_ADACT = 1u << 7;
inline constexpr std::uint32_t ADC_SC2_ADTRG = 1u << 6;
inline constexpr std::uint32_t ADC_SC2_REFSEL_MASK = 3u;
inline constexpr std::uint32_t ADC_SC3_CAL = 1u << 7;
inline constexpr std::uint32_t ADC_SC3_ADCO = 1u << 3;  // continuous conversion
inline constexpr std::uint32_t ADC_SC3_AVGE = 1u << 2;  // hardware averaging
// The count is 4 << AVGS, so 3 gives 32 samples; it has no effect unless ADC_SC3_AVGE is set.
inline constexpr std::uint32_t ADC_SC3_AVGS_MASK = 3u;  // 4, 8, 16, 32 samples

// UART1 (clocked from the core clock). 8-bit registers.
inline constexpr std::uint32_t UART1_BASE = 0x4006B000u;
// Holds the high bits of SBR, which take effect when UART_BDL is written, so write BDH first and
// BDL second.
inline constexpr std::uint32_t UART_BDH = 0x00u;
inline constexpr std::uint32_t UART_BDL = 0x01u;
inline constexpr std::uint32_t UART_C1 = 0x02u;
inline constexpr std::uint32_t UART_C2 = 0x03u;
inline constexpr std::uint32_t UART_S1 = 0x04u;
inline constexpr std::uint32_t UART_S2 = 0x05u;
inline constexpr std::uint32_t UART_C3 = 0x06u;
inline constexpr std::uint32_t UART_D = 0x07u;
// BRFA adds 32nds to SBR: 120 MHz at 115200 baud needs a divisor of 2083 / 32, which is SBR 65 and
// BRFA 3.
inline constexpr std::uint32_t UART_C4 = 0x0Au;  // BRFA in bits 0..4
inline constexpr std::uint32_t UART_PFIFO = 0x10u;
inline constexpr std::uint32_t UART_CFIFO = 0x11u;
inline constexpr std::uint32_t UART_RCFIFO = 0x16u;
inline constexpr std::uint8_t UART_C2_TE = 1u << 3;
inline constexpr std::uint8_t UART_C2_RE = 1u << 2;
// Says the transmit buffer can take more data; the last character may still be shifting out until
// UART_S1_TC is set.
inline constexpr std::uint8_t UART_S1_TDRE = 1u << 7;
inline constexpr std::uint8_t UART_S1_TC = 1u << 6;
inline constexpr std::uint8_t UART_S1_RDRF = 1u << 5;
inline constexpr std::uint8_t UART_S1_OR = 1u << 3;
inline constexpr std::uint8_t UART_PFIFO_RXFE = 1u << 3;  // receive FIFO on (off: a 1-byte buffer)

// Watchdog.
inline constexpr std::uint32_t WDOG_STCTRLH = 0x40052000u;
// Takes the two unlock keys in order, which opens a short window for writing WDOG_STCTRLH.
inline constexpr std::uint32_t WDOG_UNLOCK = 0x4005200Eu;

}  // namespace potlamp::k64
