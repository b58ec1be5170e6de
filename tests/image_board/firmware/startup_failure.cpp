// A firmware whose auto-start task asks for a stack larger than the kernel's whole pool: the
// kernel cannot start, reports why and halts before any task runs.
#include "mqx.h"

namespace {

void huge_task(uint32_t) {
  _io_printf("never\n");
}

}  // namespace

extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, huge_task, 1u << 20, 9, "huge", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
