// A firmware whose task uses a known depth of its stack: 1,000 bytes of a local array written
// once, then it only waits (it prints nothing: the formatter's frames would be deeper than the
// rest). Its stack's high-water mark is that depth plus the task's few frames (the entry frame
// the port builds, the task function's own, the calls that fill and wait, the switch's saves).
#include "mqx.h"

namespace {

constexpr unsigned kDepth = 1000;

[[gnu::noinline]] unsigned fill(volatile unsigned char *bytes) {
  for (unsigned i = 0; i < kDepth; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes[kDepth - 1];
}

void deep_task(uint32_t) {
  volatile unsigned char bytes[kDepth];
  if (fill(bytes) != (kDepth - 1) % 256) _task_block();
  for (;;) _time_delay(1000);
}

}  // namespace

extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, deep_task, 2000, 9, "deep", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
