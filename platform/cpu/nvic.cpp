// NVIC and system-exception set-up through the register accessors (same code on both boards:
// the host's simulated NVIC decodes these very writes).
#include "cortex_m4_registers.h"
#include "cpu.h"
#include "hw/reg.h"
#include "mqx.h"

using namespace potlamp::cortex_m4;

namespace {
constexpr unsigned kExternalInterrupts = 240;  // the most a Cortex-M4 NVIC can have
constexpr _mqx_uint kMaxVector = 250;
constexpr _mqx_uint kLevels = 8;
// One step more urgent than level 7, the lowest, which PendSV takes.
constexpr _mqx_uint kStartLevel = 6;
static_assert(kLevels == 1u << CORTEX_PRIOR_IMPL && CORTEX_PRIOR(kLevels - 1) == 0xE0u,
              "eight levels in the top three bits of each priority byte");
}  // namespace

namespace potlamp::cpu {

void init_exceptions(std::uint32_t kernel_level) {
  for (unsigned word = 0; word < kExternalInterrupts / 32; ++word) {
    // Each source is disabled before its pending bit is cleared, so it cannot be taken between the
    // two writes.
    hw::write32(NVIC_ICER + 4 * word, 0xFFFFFFFFu);
    hw::write32(NVIC_ICPR + 4 * word, 0xFFFFFFFFu);
  }
  for (unsigned irq = 0; irq < kExternalInterrupts; ++irq) {
    hw::write8(NVIC_IPR + irq, CORTEX_PRIOR(kStartLevel));
  }
  // SVCall and SysTick share one level, so neither can preempt the other; PendSV gets the lowest,
  // so a context switch waits for running handlers to finish.
  hw::write8(SCB_SHPR_SVCALL, CORTEX_PRIOR(kernel_level));
  hw::write8(SCB_SHPR_SYSTICK, CORTEX_PRIOR(kernel_level));
  hw::write8(SCB_SHPR_PENDSV, CORTEX_PRIOR(kLevels - 1));
}

// Exceptions below 4 have fixed priorities and no priority byte, so they report 0. Vector 15 reads
// 0xE000ED18 + 11 = 0xE000ED23, the SysTick byte.
std::uint32_t exception_level(std::uint32_t vector) {
  constexpr std::uint32_t kFirstConfigurable = 4;  // memory management fault
  constexpr std::uint32_t kShpr1 = SCB_SHPR2 - 4;  // bytes of exceptions 4..7, then 8..11, 12..15
  std::uint8_t priority = 0;
  if (vector >= FIRST_IRQ_VECTOR) {
    priority = hw::read8(NVIC_IPR + (vector - FIRST_IRQ_VECTOR));
  } else if (vector >= kFirstConfigurable) {
    priority = hw::read8(kShpr1 + (vector - kFirstConfigurable));
  }
  return priority >> CORTEX_PRIOR_SHIFT;
}

}  // namespace potlamp::cpu

extern "C" _mqx_uint _nvic_int_init(_mqx_uint vector, _mqx_uint priority, bool enable) {
  if (priority >= kLevels || vector > kMaxVector || vector < FIRST_IRQ_VECTOR) return MQX_INVALID_PARAMETER;
  unsigned irq = vector - FIRST_IRQ_VECTOR;
  // The priority goes in before the enable, so the interrupt is never taken at its previous level.
  potlamp::hw::write8(NVIC_IPR + irq, CORTEX_PRIOR(priority));
  std::uint32_t bit = 1u << (irq % 32);
  // Only the bit written as 1 acts, so no read is needed: vector 49 is IRQ 33, which is bit 1 of
  // the word at offset 4.
  potlamp::hw::write32((enable ? NVIC_ISER : NVIC_ICER) + 4 * (irq / 32), bit);
  return MQX_OK;
}
