// Reset: FPU on, the board's hardware set-up, RAM initialised, static constructors, main.
#include "startup.h"

#include "cpu/cortex_m4_registers.h"
#include "hw/reg.h"

namespace {

constexpr std::uint32_t kCpacrCp10Cp11Full = 0xFu << 20;

void enable_fpu() {
  potlamp::hw::set_bits32(potlamp::cortex_m4::SCB_CPACR, kCpacrCp10Cp11Full);
  __asm volatile("dsb\n\tisb" : : : "memory");  // the next instruction may already be an FP one
}

void run_constructors(void (**begin)(), void (**end)()) {
  for (auto **f = begin; f != end; ++f) (*f)();
}

}  // namespace

extern "C" [[noreturn]] void potlamp_reset_handler() {
  potlamp::target::system_init();
  enable_fpu();

  // volatile keeps the compiler from turning the copies into library calls of unknown depth
  // before .data and .bss exist.
  volatile std::uint32_t *to = __data_start;
  for (const std::uint32_t *from = __data_load; to < __data_end;) *to++ = *from++;
  for (volatile std::uint32_t *p = __bss_start; p < __bss_end;) *p++ = 0;

  run_constructors(__preinit_array_start, __preinit_array_end);
  run_constructors(__init_array_start, __init_array_end);

  main();
  for (;;) __asm volatile("wfi");  // _mqx never returns
}
