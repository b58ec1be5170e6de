// FIFO scheduling: one ready queue per priority; the running task stays at the head of its
// queue, a task that becomes ready joins the tail, and only a strictly more urgent ready task
// takes the processor.
#include "kernel_data.h"

namespace potlamp::kernel {

namespace {
KernelData kernel_data;
}

KernelData &data() {
  return kernel_data;
}

bool in_isr() {
  return kernel_data.isr_nesting != 0;
}

void make_ready(TaskDescriptor *td) {
  td->state = TaskState::ready;
  queue_push_back(kernel_data.ready[td->priority], &td->link);
  kernel_data.ready_bitmap |= std::uint64_t{1} << td->priority;
}

void remove_from_ready(TaskDescriptor *td) {
  QUEUE_STRUCT &queue = kernel_data.ready[td->priority];
  queue_remove(queue, &td->link);
  if (queue.SIZE == 0) {
    kernel_data.ready_bitmap &= ~(std::uint64_t{1} << td->priority);
  }
}

TaskDescriptor *highest_ready() {
  if (kernel_data.ready_bitmap == 0) return nullptr;
  unsigned priority = static_cast<unsigned>(__builtin_ctzll(kernel_data.ready_bitmap));
  return td_of(kernel_data.ready[priority].NEXT);
}

void block_active(TaskState state, QUEUE_STRUCT *wait_queue) {
  TaskDescriptor *td = kernel_data.active;
  remove_from_ready(td);
  td->state = state;
  if (wait_queue != nullptr) queue_push_back(*wait_queue, &td->link);
  port::request_switch();
  // The depth belongs to the task: handlers and the next task run with their own, starting at 0.
  td->disable_depth = kernel_data.disable_depth;
  kernel_data.disable_depth = 0;
  port::switch_away();
}

void reschedule_if_needed() {
  TaskDescriptor *next = highest_ready();
  TaskDescriptor *active = kernel_data.active;
  if (next == nullptr || active == nullptr) return;
  if (active->state == TaskState::ready && active->preemption_disabled) return;
  if (active->state != TaskState::ready || next->priority < active->priority) {
    port::request_switch();
  }
}

SwitchPair switch_context_hook() {
  // Handlers at the kernel's levels must not change the ready queues halfway through the choice.
  port::mask_from(kernel_data.kernel_level);
  TaskDescriptor *from = kernel_data.active;
  check_stack(from);
  TaskDescriptor *to = highest_ready();
  kernel_data.active = to;
  if (to != from) {
    port::task_switched(to->id, to->task_template != nullptr ? to->task_template->TASK_NAME : "",
                        to->context);
  }
  // A task is only ever switched out at depth 0 or by blocking, which kept its depth: it resumes
  // with that depth and the mask that goes with it.
  kernel_data.disable_depth = to->disable_depth;
  to->disable_depth = 0;
  port::mask_from(kernel_data.disable_depth != 0 ? kernel_data.kernel_level : 0);
  return SwitchPair{&from->context, &to->context};
}

}  // namespace potlamp::kernel
