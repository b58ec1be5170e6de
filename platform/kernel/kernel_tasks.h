// The names of the kernel's own tasks (its initialisation and idle tasks), for the simulator's
// list of every task that can run.
#pragma once

namespace potlamp::kernel {

inline constexpr const char *kInitTaskName = "_mqx_init_task";
inline constexpr const char *kIdleTaskName = "_mqx_idle_task";

}  // namespace potlamp::kernel
