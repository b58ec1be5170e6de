#include "kernel_data.h"
#include "kernel_inspection.h"

namespace potlamp::kernel {

std::size_t live_tasks(LiveTask *tasks, std::size_t capacity) {
  std::size_t count = 0;
  for (const TaskDescriptor *td = data().all_tasks; td != nullptr; td = td->all_next) ++count;
  // The kernel links each new task first: the newest goes last.
  std::size_t index = count;
  for (const TaskDescriptor *td = data().all_tasks; td != nullptr; td = td->all_next) {
    --index;
    if (index >= capacity) continue;
    const char *name = td->task_template != nullptr ? td->task_template->TASK_NAME : nullptr;
    tasks[index] = LiveTask{name, td->stack_size, &td->context};
  }
  return count;
}

}  // namespace potlamp::kernel
