// Kernel-internal data: task descriptors, the scheduler's state and the helpers the kernel's
// units share. Nothing here is visible to the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "cpu.h"
#include "kernel_callbacks.h"
#include "kernel_error.h"
#include "mqx.h"
#include "port.h"

namespace potlamp::kernel {

enum class TaskState : std::uint8_t { ready, blocked, delayed, lwsem_wait, lwevent_wait, dying };

struct TaskDescriptor {
  QUEUE_ELEMENT_STRUCT link;  // ready queue, or the wait queue of a semaphore or event group
  TaskDescriptor *delay_next;
  TaskDescriptor *all_next;  // every live task, for look-ups by id
  _task_id id;
  const TASK_TEMPLATE_STRUCT *task_template;
  _mqx_uint priority;
  TaskState state;
  uint32_t parameter;
  uint64_t wake_tick;
  _mqx_uint error;
  _mqx_uint event_mask;
  bool event_all;
  bool preemption_disabled;     // keeps the processor while ready, even against more urgent tasks
  std::uint32_t disable_depth;  // its _int_disable depth while it is blocked, given back when it runs
  MQX_FILE_PTR stdio[3];
  void *memory;          // stack and descriptor above it, one block of the kernel pool
  unsigned char *stack;  // lowest byte of the stack the kernel took for the task
  std::size_t stack_size;
  port::TaskContext context;
};

inline TaskDescriptor *td_of(QUEUE_ELEMENT_STRUCT *element) {
  return reinterpret_cast<TaskDescriptor *>(element);  // link is the first member
}
static_assert(std::is_standard_layout_v<TaskDescriptor> && offsetof(TaskDescriptor, link) == 0,
              "td_of: a queue link is the address of its task's descriptor");

inline constexpr unsigned kPriorityLevels = 64;  // priorities 0..63
static_assert(kPriorityLevels <= 64, "the ready bitmap holds one bit per priority in 64 bits");
inline constexpr unsigned kVectorCount = 256;
inline constexpr _mqx_uint kLwsemValid = 0x6C77736Du;    // "lwsm"
inline constexpr _mqx_uint kLweventValid = 0x6C776576u;  // "lwev"

struct InterruptEntry {
  INT_ISR_FPTR handler;
  void *data;
};

struct KernelData {
  const MQX_INITIALIZATION_STRUCT *init;
  TaskDescriptor *active;
  TaskDescriptor *zombie;  // destroyed task whose memory is freed once it is off its stack
  TaskDescriptor *all_tasks;
  TaskDescriptor *delay_head;  // sorted by wake tick, FIFO among equal ticks
  QUEUE_STRUCT ready[kPriorityLevels];
  std::uint64_t ready_bitmap;
  _mqx_uint lowest_task_priority;  // largest priority number in the template list
  _mqx_uint init_priority;
  _mqx_uint idle_priority;
  std::uint32_t next_task_number;
  std::uint64_t ticks;
  std::uint32_t tick_hz;
  std::uint32_t disable_depth;  // of the code running now: the active task, or a handler above it
  std::uint32_t isr_nesting;
  std::uint32_t handler_vector;  // exception number of the running handler (0 in task code)
  std::uint32_t errors_reported;
  _mqx_uint kernel_level;    // lowest interrupt level that critical sections mask
  LWSEM_STRUCT *lwsems;      // registered semaphores
  LWEVENT_STRUCT *lwevents;  // registered event groups
  InterruptEntry vectors[kVectorCount];
  MQX_FILE_PTR default_stdio[3];
  _mqx_uint startup_error;  // error of the kernel's own work outside any task
};

KernelData &data();

// Queues.
void queue_init(QUEUE_STRUCT &queue);
void queue_push_back(QUEUE_STRUCT &queue, QUEUE_ELEMENT_STRUCT *element);
QUEUE_ELEMENT_STRUCT *queue_pop_front(QUEUE_STRUCT &queue);
void queue_remove(QUEUE_STRUCT &queue, QUEUE_ELEMENT_STRUCT *element);

// Scheduler (callers hold a critical section).
void make_ready(TaskDescriptor *td);  // joins the tail of its priority's queue
void remove_from_ready(TaskDescriptor *td);
// The active task leaves the ready queue (joining `wait_queue` when there is one) and the
// processor goes to the others, even inside the task's own critical sections; returns once the
// task runs again, with its disable depth and interrupt mask as they were.
void block_active(TaskState state, QUEUE_STRUCT *wait_queue = nullptr);
void reschedule_if_needed();  // requests a switch when a more urgent task is ready
TaskDescriptor *highest_ready();
bool in_isr();

// Misuse checks.
bool refuse_in_handler_slow(const char *service, bool allowed_in_handler);
// In a handler, true (after reporting it) when `service` must be refused: a service that blocks
// or creates a task always, any service from a level the kernel does not mask.
inline bool refuse_in_handler(const char *service, bool allowed_in_handler) {
  return in_isr() && refuse_in_handler_slow(service, allowed_in_handler);
}
// At a switch: reports and halts when the outgoing task's stack has overflowed.
void check_stack(const TaskDescriptor *td);
// At start-up: reports why the kernel cannot start (`error` one of the start-up errors of
// kernel_error.h, for the template `task` when one is to blame) and halts.
[[noreturn, gnu::cold]] void startup_failed(port::KernelError error, const TASK_TEMPLATE_STRUCT *task,
                                            std::uint32_t code, std::uint32_t level);

// Tasks.
TaskDescriptor *create_task(const TASK_TEMPLATE_STRUCT *task_template, _mqx_uint priority, uint32_t parameter,
                            bool reschedule, _mqx_uint *error);
void reap_zombie();
void set_error(_mqx_uint error);

// Memory pool.
void pool_init(void *start, void *end);
void *pool_alloc(std::size_t size);
void pool_free(void *block);
std::size_t pool_free_bytes();

// Time.
void tick_isr(void *);

// I/O: no device installed and no file open.
void io_init();

}  // namespace potlamp::kernel
