// A firmware whose green_led_task keeps a 2,000-byte local array on its 1,504-byte stack: on
// the board it writes past the stack's bottom, and the kernel finds the fill pattern there gone
// as the task is switched out, reports it and halts (the host build runs tasks on stacks of its
// own, where the array fits).
#include "mqx.h"

namespace {

void green_led_task(uint32_t) {
  volatile unsigned char samples[2000];
  for (unsigned i = 0; i < sizeof samples; ++i) samples[i] = static_cast<unsigned char>(i);
  _time_delay(10);
  _io_printf("went on %u\n", static_cast<unsigned>(samples[1999]));
  for (;;) _time_delay(1000);
}

void bystander_task(uint32_t) {
  for (;;) {
    _io_printf("bystander\n");
    _time_delay(100);
  }
}

}  // namespace

extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, green_led_task, 1500, 9, "green_led", MQX_AUTO_START_TASK, 0, 0},
    {2, bystander_task, 1500, 10, "bystander", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
