// Cortex-M4F port: a switched-out task is its stack pointer. From it upwards, on the task's
// own stack, lie r4-r11 and the task's EXC_RETURN (then s16-s31 when that EXC_RETURN says the
// task has a floating-point frame), above them the frame the processor stacked on exception entry.
#pragma once

#include <cstdint>

namespace potlamp::port {

struct TaskContext {
  std::uint32_t stack_pointer = 0;        // saved PSP while switched out
  std::uint32_t *stack_bottom = nullptr;  // lowest word of the task's stack: its fill pattern
  std::uint32_t stack_bytes = 0;
};

}  // namespace potlamp::port
