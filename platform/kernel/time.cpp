// The kernel tick and task delays.
#include "kernel_data.h"

namespace potlamp::kernel {

// Runs on every tick interrupt: wakes each delayed task whose tick has come, in the order in
// which their delays end (FIFO among equal ticks).
void tick_isr(void *) {
  KernelData &k = data();
  _int_disable();
  ++k.ticks;
  while (k.delay_head != nullptr && k.delay_head->wake_tick <= k.ticks) {
    TaskDescriptor *td = k.delay_head;
    k.delay_head = td->delay_next;
    td->delay_next = nullptr;
    make_ready(td);
  }
  reschedule_if_needed();
  _int_enable();
}

}  // namespace potlamp::kernel

using namespace potlamp::kernel;

extern "C" {

// Wakes the caller at the N-th tick interrupt after the call, N = ceil(ms * hz / 1000) + 1:
// the first tick can come at any moment, so N - 1 whole tick periods always pass. At 200 Hz:
// 1..5 ms -> 2 ticks, 10 -> 3, 20 -> 5, 100 -> 21, 1000 -> 201. A delay of 0 returns at once.
void _time_delay(uint32_t milliseconds) {
  KernelData &k = data();
  if (milliseconds == 0 || refuse_in_handler("_time_delay", false) || k.active == nullptr) return;
  std::uint64_t scaled = std::uint64_t{milliseconds} * k.tick_hz;
  std::uint64_t ticks = (scaled + 999) / 1000 + 1;

  _int_disable();
  TaskDescriptor *td = k.active;
  td->wake_tick = k.ticks + ticks;
  TaskDescriptor **p = &k.delay_head;
  while (*p != nullptr && (*p)->wake_tick <= td->wake_tick) p = &(*p)->delay_next;
  td->delay_next = *p;
  *p = td;
  block_active(TaskState::delayed);
  _int_enable();
}

uint64_t _time_get_ticks(void) {
  return data().ticks;
}

}  // extern "C"
