// A firmware whose push-button handler blocks: sw2_isr, installed at port C's interrupt, calls
// _time_delay. Its task sets the interrupt pending once; the kernel refuses the call and reports
// it, and the task goes on. Built for the host (potlamp_sw2_delay) and for the board
// (sw2_delay_k64.elf), so that both report the same misuse.
#include "cpu/cortex_m4_registers.h"
#include "hw/reg.h"
#include "k64/interrupts.h"
#include "mqx.h"

namespace {

void sw2_isr(void *) {
  _time_delay(10);
}

void main_task(uint32_t) {
  constexpr unsigned kIrq = potlamp::k64::INT_PORTC - potlamp::cortex_m4::FIRST_IRQ_VECTOR;
  _time_delay(10);
  _int_install_isr(potlamp::k64::INT_PORTC, sw2_isr, nullptr);
  _nvic_int_init(potlamp::k64::INT_PORTC, 3, TRUE);
  potlamp::hw::write32(potlamp::cortex_m4::NVIC_ISPR + 4 * (kIrq / 32), 1u << (kIrq % 32));
  _time_delay(10);
  _io_printf("went on\n");
  for (;;) _time_delay(1000);
}

}  // namespace

extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, main_task, 1500, 9, "main", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
