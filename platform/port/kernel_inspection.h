// What the kernel tells the simulated board about its tasks: the names of its own tasks (its
// initialisation and idle tasks), and each live task with its stack.
#pragma once

#include <cstddef>

#include "port_context.h"  // the port's TaskContext, from the port's own folder

namespace potlamp::kernel {

inline constexpr const char *kInitTaskName = "_mqx_init_task";
inline constexpr const char *kIdleTaskName = "_mqx_idle_task";

struct LiveTask {
  const char *name;                  // null for a task created without a name
  std::size_t stack_size;            // what the kernel gave it from its pool
  const port::TaskContext *context;  // the port's record of its stack
};

// Writes up to `capacity` live tasks to `tasks`, in the order they were created, and returns how
// many tasks live (call with a capacity of 0 to size the array).
std::size_t live_tasks(LiveTask *tasks, std::size_t capacity);

}  // namespace potlamp::kernel
