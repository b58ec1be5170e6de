// Host port: a task is a stackful coroutine on a stack of the port's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace potlamp::port {

struct TaskContext {
  void *stack_pointer = nullptr;  // saved rsp while switched out
  int stack_slot = -1;            // index of the host stack in use
  void (*entry)(void *) = nullptr;
  void *argument = nullptr;
};

}  // namespace potlamp::port
