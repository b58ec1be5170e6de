// The chip facts the firmware programs, each against its value in the K64 reference manual (and,
// for the core's registers, the ARMv7-M architecture manual). The board models decode registers
// with the very same constants, so a wrong address or bit there would pass every other host
// test: the literals here are written from the manuals, not from the headers.
#include <gtest/gtest.h>

#include <cstdint>

#include "cortex_m4_registers.h"
#include "k64/clock_limits.h"
#include "k64/clock_registers.h"
#include "k64/interrupts.h"
#include "k64/memory_map.h"
#include "k64/registers.h"

namespace {

namespace k64 = potlamp::k64;
namespace clk = potlamp::k64::clock;
namespace limits = potlamp::k64::clock_limits;
namespace cm = potlamp::cortex_m4;

// One row of the comparison: a label and two numbers that must be equal. One plain 32-bit type
// serves for full addresses, register offsets, bit masks, shift counts, exception numbers, sizes
// and frequencies alike, so a single loop can check them all. The rows in kFacts are filled by
// position, so the order of the fields matters: swapping the two numbers would still compile and
// pass, but a failure would then blame the wrong side.
struct Fact {
  // Used only in the failure message, never for a lookup, so it need not be unique. "PORTA", for
  // one, labels both the port's base address and its interrupt; the values printed beside it tell
  // the two apart, 0x40049000 against 0x4b (75).
  const char *name;
  // The value the firmware's headers yield, taken through the constant itself so that the row
  // follows any change to it. The braces in kFacts forbid narrowing: a constant that is negative
  // or needs more than 32 bits stops the build instead of being cut down to a number that might
  // happen to match.
  std::uint32_t header;
  // Keep this a bare literal. An expression built from the k64, clk, limits or cm constants would
  // move along with the header, and the row would then agree with itself whatever the value was.
  std::uint32_t manual;
};

// Rows are independent, so their order is free, and a new constant is covered only once it has a
// row. Some registers are given as offsets from a base (PORT, GPIO, ADC, UART), others as full
// addresses (SIM, MCG, watchdog, System Control Space). The PORT_PCR rows test the address
// arithmetic too: port 2, pin 6 is 0x4004B000 + 6 * 4 = 0x4004B018. The mask for PORTA..PORTE is
// bits 9 to 13, 0x3E00. Interrupts are counted as exceptions, which start at 16 for IRQ 0, so
// UART1's 49 is IRQ 33.
const Fact kFacts[] = {
    // SIM: clock gates and dividers.
    {"SIM_SCGC3", k64::SIM_SCGC3, 0x40048030u},
    {"SIM_SCGC4", k64::SIM_SCGC4, 0x40048034u},
    {"SIM_SCGC5", k64::SIM_SCGC5, 0x40048038u},
    {"SIM_SCGC6", k64::SIM_SCGC6, 0x4004803Cu},
    {"SIM_CLKDIV1", k64::SIM_CLKDIV1, 0x40048044u},
    {"SIM_SCGC3.ADC1", k64::SIM_SCGC3_ADC1, 0x08000000u},
    {"SIM_SCGC4.UART1", k64::SIM_SCGC4_UART1, 0x00000800u},
    {"SIM_SCGC5.PORTA", k64::SIM_SCGC5_PORTA, 0x00000200u},
    {"SIM_SCGC5.PORTA..PORTE", k64::SIM_SCGC5_PORTS_A_TO_E, 0x00003E00u},
    {"SIM_SCGC6.ADC0", k64::SIM_SCGC6_ADC0, 0x08000000u},
    {"SIM_CLKDIV1.OUTDIV1 shift", clk::SIM_CLKDIV1_OUTDIV1_SHIFT, 28},
    {"SIM_CLKDIV1.OUTDIV2 shift", clk::SIM_CLKDIV1_OUTDIV2_SHIFT, 24},
    {"SIM_CLKDIV1.OUTDIV3 shift", clk::SIM_CLKDIV1_OUTDIV3_SHIFT, 20},
    {"SIM_CLKDIV1.OUTDIV4 shift", clk::SIM_CLKDIV1_OUTDIV4_SHIFT, 16},

    // PORT: pin control.
    {"PORTA", k64::PORT_BASE[0], 0x40049000u},
    {"PORTB", k64::PORT_BASE[1], 0x4004A000u},
    {"PORTC", k64::PORT_BASE[2], 0x4004B000u},
    {"PORTD", k64::PORT_BASE[3], 0x4004C000u},
    {"PORTE", k64::PORT_BASE[4], 0x4004D000u},
    {"PORTC_PCR6", k64::PORT_PCR(2, 6), 0x4004B018u},
    {"PORTE_PCR9", k64::PORT_PCR(4, 9), 0x4004D024u},
    {"PORT_GPCLR", k64::PORT_GPCLR, 0x80u},
    {"PORT_GPCHR", k64::PORT_GPCHR, 0x84u},
    {"PORT_ISFR", k64::PORT_ISFR, 0xA0u},
    {"PCR.PS", k64::PORT_PCR_PS, 0x00000001u},
    {"PCR.PE", k64::PORT_PCR_PE, 0x00000002u},
    {"PCR.SRE", k64::PORT_PCR_SRE, 0x00000004u},
    {"PCR.PFE", k64::PORT_PCR_PFE, 0x00000010u},
    {"PCR.ODE", k64::PORT_PCR_ODE, 0x00000020u},
    {"PCR.DSE", k64::PORT_PCR_DSE, 0x00000040u},
    {"PCR.MUX", k64::PORT_PCR_MUX_MASK, 0x00000700u},
    {"PCR.MUX shift", k64::PORT_PCR_MUX_SHIFT, 8},
    {"PCR.IRQC", k64::PORT_PCR_IRQC_MASK, 0x000F0000u},
    {"PCR.IRQC shift", k64::PORT_PCR_IRQC_SHIFT, 16},
    {"PCR.ISF", k64::PORT_PCR_ISF, 0x01000000u},
    {"IRQC logic zero", k64::IRQC_LOGIC_ZERO, 0x8u},
    {"IRQC rising", k64::IRQC_RISING, 0x9u},
    {"IRQC falling", k64::IRQC_FALLING, 0xAu},
    {"IRQC either", k64::IRQC_EITHER, 0xBu},
    {"IRQC logic one", k64::IRQC_LOGIC_ONE, 0xCu},

    // GPIO.
    {"PTA", k64::GPIO_BASE[0], 0x400FF000u},
    {"PTB", k64::GPIO_BASE[1], 0x400FF040u},
    {"PTC", k64::GPIO_BASE[2], 0x400FF080u},
    {"PTD", k64::GPIO_BASE[3], 0x400FF0C0u},
    {"PTE", k64::GPIO_BASE[4], 0x400FF100u},
    {"GPIO_PDOR", k64::GPIO_PDOR, 0x00u},
    {"GPIO_PSOR", k64::GPIO_PSOR, 0x04u},
    {"GPIO_PCOR", k64::GPIO_PCOR, 0x08u},
    {"GPIO_PTOR", k64::GPIO_PTOR, 0x0Cu},
    {"GPIO_PDIR", k64::GPIO_PDIR, 0x10u},
    {"GPIO_PDDR", k64::GPIO_PDDR, 0x14u},

    // ADC.
    {"ADC0", k64::ADC0_BASE, 0x4003B000u},
    {"ADC1", k64::ADC1_BASE, 0x400BB000u},
    {"ADC_SC1A", k64::ADC_SC1A, 0x00u},
    {"ADC_CFG1", k64::ADC_CFG1, 0x08u},
    {"ADC_CFG2", k64::ADC_CFG2, 0x0Cu},
    {"ADC_RA", k64::ADC_RA, 0x10u},
    {"ADC_SC2", k64::ADC_SC2, 0x20u},
    {"ADC_SC3", k64::ADC_SC3, 0x24u},
    {"SC1.COCO", k64::ADC_SC1_COCO, 0x80u},
    {"SC1.AIEN", k64::ADC_SC1_AIEN, 0x40u},
    {"SC1.DIFF", k64::ADC_SC1_DIFF, 0x20u},
    {"SC1.ADCH", k64::ADC_SC1_ADCH_MASK, 0x1Fu},
    {"CFG1.ADLPC", k64::ADC_CFG1_ADLPC, 0x80u},
    {"CFG1.ADIV", k64::ADC_CFG1_ADIV_MASK, 0x60u},
    {"CFG1.ADLSMP", k64::ADC_CFG1_ADLSMP, 0x10u},
    {"CFG1.MODE", k64::ADC_CFG1_MODE_MASK, 0x0Cu},
    {"CFG1.ADICLK", k64::ADC_CFG1_ADICLK_MASK, 0x03u},
    {"CFG2.MUXSEL", k64::ADC_CFG2_MUXSEL, 0x10u},
    {"CFG2.ADHSC", k64::ADC_CFG2_ADHSC, 0x04u},
    {"SC2.ADACT", k64::ADC_SC2_ADACT, 0x80u},
    {"SC2.ADTRG", k64::ADC_SC2_ADTRG, 0x40u},
    {"SC3.CAL", k64::ADC_SC3_CAL, 0x80u},
    {"SC3.ADCO", k64::ADC_SC3_ADCO, 0x08u},
    {"SC3.AVGE", k64::ADC_SC3_AVGE, 0x04u},
    {"SC3.AVGS", k64::ADC_SC3_AVGS_MASK, 0x03u},

    // UART1 (8-bit registers).
    {"UART1", k64::UART1_BASE, 0x4006B000u},
    {"UART_BDH", k64::UART_BDH, 0x00u},
    {"UART_BDL", k64::UART_BDL, 0x01u},
    {"UART_C1", k64::UART_C1, 0x02u},
    {"UART_C2", k64::UART_C2, 0x03u},
    {"UART_S1", k64::UART_S1, 0x04u},
    {"UART_S2", k64::UART_S2, 0x05u},
    {"UART_C3", k64::UART_C3, 0x06u},
    {"UART_D", k64::UART_D, 0x07u},
    {"UART_C4", k64::UART_C4, 0x0Au},
    {"UART_PFIFO", k64::UART_PFIFO, 0x10u},
    {"UART_CFIFO", k64::UART_CFIFO, 0x11u},
    {"UART_RCFIFO", k64::UART_RCFIFO, 0x16u},
    {"C2.TE", k64::UART_C2_TE, 0x08u},
    {"C2.RE", k64::UART_C2_RE, 0x04u},
    {"S1.TDRE", k64::UART_S1_TDRE, 0x80u},
    {"S1.TC", k64::UART_S1_TC, 0x40u},
    {"S1.RDRF", k64::UART_S1_RDRF, 0x20u},
    {"S1.OR", k64::UART_S1_OR, 0x08u},
    {"PFIFO.RXFE", k64::UART_PFIFO_RXFE, 0x08u},

    // MCG (8-bit registers).
    {"MCG_C1", clk::MCG_C1, 0x40064000u},
    {"MCG_C2", clk::MCG_C2, 0x40064001u},
    {"MCG_C5", clk::MCG_C5, 0x40064004u},
    {"MCG_C6", clk::MCG_C6, 0x40064005u},
    {"MCG_S", clk::MCG_S, 0x40064006u},
    {"MCG_C7", clk::MCG_C7, 0x4006400Cu},
    {"C1.CLKS shift", clk::MCG_C1_CLKS_SHIFT, 6},
    {"C1.FRDIV shift", clk::MCG_C1_FRDIV_SHIFT, 3},
    {"C1.IREFS", clk::MCG_C1_IREFS, 0x04u},
    {"C2.RANGE", clk::MCG_C2_RANGE_MASK, 0x30u},
    {"C2.HGO", clk::MCG_C2_HGO, 0x08u},
    {"C2.EREFS", clk::MCG_C2_EREFS, 0x04u},
    {"C6.PLLS", clk::MCG_C6_PLLS, 0x40u},
    {"C7.OSCSEL", clk::MCG_C7_OSCSEL_MASK, 0x03u},
    {"S.LOCK0", clk::MCG_S_LOCK, 0x40u},
    {"S.PLLST", clk::MCG_S_PLLST, 0x20u},
    {"S.IREFST", clk::MCG_S_IREFST, 0x10u},
    {"S.CLKST", clk::MCG_S_CLKST_MASK, 0x0Cu},

    // Watchdog (16-bit registers).
    {"WDOG_STCTRLH", k64::WDOG_STCTRLH, 0x40052000u},
    {"WDOG_UNLOCK", k64::WDOG_UNLOCK, 0x4005200Eu},
    {"WDOG unlock key 1", clk::WDOG_UNLOCK_KEY1, 0xC520u},
    {"WDOG unlock key 2", clk::WDOG_UNLOCK_KEY2, 0xD928u},
    {"STCTRLH.WDOGEN", clk::WDOG_STCTRLH_WDOGEN, 0x0001u},

    // Interrupt sources (exception numbers).
    {"UART1 status", k64::INT_UART1_RX_TX, 49},
    {"ADC0", k64::INT_ADC0, 55},
    {"ADC1", k64::INT_ADC1, 89},
    {"PORTA", k64::INT_PORTA, 75},
    {"PORTC", k64::INT_PORTC, 77},
    {"PORTE", k64::INT_PORTE, 79},

    // Memory map.
    {"flash start", k64::FLASH_START, 0x00000000u},
    {"flash size", k64::FLASH_SIZE, 0x00100000u},
    {"SRAM_L start", k64::SRAM_L_START, 0x1FFF0000u},
    {"SRAM_U start", k64::SRAM_U_START, 0x20000000u},
    {"SRAM end", k64::SRAM_END, 0x20030000u},
    {"peripherals start", k64::PERIPHERAL_START, 0x40000000u},
    {"peripherals size", k64::PERIPHERAL_SIZE, 0x00100000u},

    // Clock limits of the 120 MHz parts.
    {"core clock max", limits::CORE_MAX_HZ, 120000000u},
    {"bus clock max", limits::BUS_MAX_HZ, 60000000u},
    {"FlexBus clock max", limits::FLEXBUS_MAX_HZ, 50000000u},
    {"flash clock max", limits::FLASH_MAX_HZ, 25000000u},
    {"PLL reference min", limits::PLL_REFERENCE_MIN_HZ, 2000000u},
    {"PLL reference max", limits::PLL_REFERENCE_MAX_HZ, 4000000u},
    {"PLL output min", limits::PLL_OUTPUT_MIN_HZ, 48000000u},
    {"PLL output max", limits::PLL_OUTPUT_MAX_HZ, 120000000u},

    // Cortex-M4 System Control Space.
    {"System Control Space start", cm::SCS_START, 0xE000E000u},
    {"System Control Space size", cm::SCS_SIZE, 0x1000u},
    {"SYST_CSR", cm::SYST_CSR, 0xE000E010u},
    {"SYST_RVR", cm::SYST_RVR, 0xE000E014u},
    {"SYST_CVR", cm::SYST_CVR, 0xE000E018u},
    {"SYST_CSR.ENABLE", cm::SYST_CSR_ENABLE, 0x1u},
    {"SYST_CSR.TICKINT", cm::SYST_CSR_TICKINT, 0x2u},
    {"SYST_CSR.CLKSOURCE", cm::SYST_CSR_CLKSOURCE, 0x4u},
    {"SYST_CSR.COUNTFLAG", cm::SYST_CSR_COUNTFLAG, 0x10000u},
    {"NVIC_ISER0", cm::NVIC_ISER, 0xE000E100u},
    {"NVIC_ICER0", cm::NVIC_ICER, 0xE000E180u},
    {"NVIC_ISPR0", cm::NVIC_ISPR, 0xE000E200u},
    {"NVIC_ICPR0", cm::NVIC_ICPR, 0xE000E280u},
    {"NVIC_IABR0", cm::NVIC_IABR, 0xE000E300u},
    {"NVIC_IPR0", cm::NVIC_IPR, 0xE000E400u},
    {"STIR", cm::NVIC_STIR, 0xE000EF00u},
    {"ICSR", cm::SCB_ICSR, 0xE000ED04u},
    {"ICSR.PENDSVSET", cm::SCB_ICSR_PENDSVSET, 0x10000000u},
    {"ICSR.PENDSVCLR", cm::SCB_ICSR_PENDSVCLR, 0x08000000u},
    {"ICSR.PENDSTSET", cm::SCB_ICSR_PENDSTSET, 0x04000000u},
    {"ICSR.PENDSTCLR", cm::SCB_ICSR_PENDSTCLR, 0x02000000u},
    {"VTOR", cm::SCB_VTOR, 0xE000ED08u},
    {"AIRCR", cm::SCB_AIRCR, 0xE000ED0Cu},
    {"SHPR2", cm::SCB_SHPR2, 0xE000ED1Cu},
    {"SHPR3", cm::SCB_SHPR3, 0xE000ED20u},
    {"SVCall priority byte", cm::SCB_SHPR_SVCALL, 0xE000ED1Fu},
    {"PendSV priority byte", cm::SCB_SHPR_PENDSV, 0xE000ED22u},
    {"SysTick priority byte", cm::SCB_SHPR_SYSTICK, 0xE000ED23u},
    {"CPACR", cm::SCB_CPACR, 0xE000ED88u},
    {"SVCall exception", cm::EXC_SVCALL, 11},
    {"PendSV exception", cm::EXC_PENDSV, 14},
    {"SysTick exception", cm::EXC_SYSTICK, 15},
    {"first IRQ exception", cm::FIRST_IRQ_VECTOR, 16},
};

// Compares numbers only: no board is booted and no register is touched, so the result depends on
// nothing but the headers and the table. A failure means that a header constant and its literal
// disagree; look the value up again before changing either one, because copying the header's
// number into the table would make the test pass without checking anything.
TEST(ChipFacts, EveryAddressOffsetAndBitIsTheReferenceManuals) {
  // The array's size comes from its initializer, so an added row is visited with no count to
  // update.
  for (const Fact &fact : kFacts) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each wrong
    // row. The values are streamed again in hexadecimal because the macro itself prints them in
    // decimal, which is hard to hold against a register address. std::hex stays in force for the
    // rest of the message, so it covers both numbers; the 0x prefixes are plain text. An expected
    // 49 therefore shows as 0x31.
    EXPECT_EQ(fact.header, fact.manual)
        << fact.name << ": header 0x" << std::hex << fact.header << ", reference manual 0x" << fact.manual;
  }
}

}  // namespace
