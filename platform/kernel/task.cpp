// Task creation, blocking and destruction.
#include <new>

#include "fault_hook.h"
#include "kernel_data.h"

namespace potlamp::kernel {
namespace {

constexpr std::size_t round_up_16(std::size_t n) {
  return (n + 15u) & ~std::size_t{15};
}
constexpr std::size_t kDescriptorBytes = round_up_16(sizeof(TaskDescriptor));
// A stack size rounded to 16 from a 16-aligned pool block leaves the descriptor above it aligned.
static_assert(alignof(TaskDescriptor) <= 16, "a descriptor fits the pool's 16-byte alignment");

const TASK_TEMPLATE_STRUCT *find_template(_mqx_uint index) {
  if (index == 0) return nullptr;
  for (const TASK_TEMPLATE_STRUCT *t = data().init->TASK_TEMPLATE_LIST; t->TASK_TEMPLATE_INDEX != 0; ++t) {
    if (t->TASK_TEMPLATE_INDEX == index) return t;
  }
  return nullptr;
}

void unlink_from_all(TaskDescriptor *td) {
  for (TaskDescriptor **p = &data().all_tasks; *p != nullptr; p = &(*p)->all_next) {
    if (*p == td) {
      *p = td->all_next;
      return;
    }
  }
}

// Every task starts here on its own stack; a task whose body returns is destroyed.
void task_trampoline(void *argument) {
  auto *td = static_cast<TaskDescriptor *>(argument);
  td->task_template->TASK_ADDRESS(td->parameter);

  _int_disable();
  reap_zombie();
  remove_from_ready(td);
  td->state = TaskState::dying;
  unlink_from_all(td);
  data().zombie = td;
  port::request_switch();
  data().disable_depth = 0;  // whatever the body left disabled dies with it
  port::switch_away();
  port::halt(
      port::HaltReason::unreachable);  // not reached: the switch above never comes back to a dying task
}

_task_id next_task_id() {
  KernelData &k = data();
  for (;;) {
    std::uint32_t number = k.next_task_number++ & 0xFFFFu;
    if (number == 0) continue;
    _task_id id = (k.init->PROCESSOR_NUMBER << 16) | number;
    bool in_use = false;
    for (TaskDescriptor *td = k.all_tasks; td != nullptr; td = td->all_next) {
      in_use = in_use || td->id == id;
    }
    if (!in_use) return id;
  }
}

TaskDescriptor *find_task(_task_id id) {
  for (TaskDescriptor *td = data().all_tasks; td != nullptr; td = td->all_next) {
    if (td->id == id) return td;
  }
  return nullptr;
}

}  // namespace

void set_error(_mqx_uint error) {
  if (data().active != nullptr) {
    data().active->error = error;
  } else {
    data().startup_error = error;
  }
}

void reap_zombie() {
  TaskDescriptor *zombie = data().zombie;
  if (zombie == nullptr || zombie == data().active) return;
  data().zombie = nullptr;
  port::release_task_context(zombie->context);
  pool_free(zombie->memory);
}

TaskDescriptor *create_task(const TASK_TEMPLATE_STRUCT *task_template, _mqx_uint priority, uint32_t parameter,
                            bool reschedule, _mqx_uint *error) {
  KernelData &k = data();
  std::size_t stack_size = round_up_16(task_template->TASK_STACKSIZE);
  _int_disable();
  reap_zombie();
  // The stack lies below its descriptor: it grows down, away from it, so an overflow runs into
  // the bottom of the stack (and the pool below) before it can reach the task's own record.
  void *memory = pool_alloc(stack_size + kDescriptorBytes);
  if (memory == nullptr) {
    _int_enable();
    *error = MQX_OUT_OF_MEMORY;
    return nullptr;
  }
  auto *stack = static_cast<unsigned char *>(memory);
  auto *td = new (stack + stack_size) TaskDescriptor{};
  if (!port::init_task_context(td->context, stack, stack_size, task_trampoline, td)) {
    td->~TaskDescriptor();
    pool_free(memory);
    _int_enable();
    *error = MQX_OUT_OF_MEMORY;
    return nullptr;
  }
  td->id = next_task_id();
  td->task_template = task_template;
  td->priority = priority;
  td->parameter = parameter;
  td->memory = memory;
  td->stack = stack;
  td->stack_size = stack_size;
  for (unsigned i = 0; i < 3; ++i) td->stdio[i] = k.default_stdio[i];
  td->all_next = k.all_tasks;
  k.all_tasks = td;
  make_ready(td);
  if (reschedule) reschedule_if_needed();
  _int_enable();  // a more urgent new task runs here, before the creator goes on
  return td;
}

}  // namespace potlamp::kernel

using namespace potlamp::kernel;

extern "C" {

_task_id _task_create(_processor_number processor, _mqx_uint template_index, uint32_t parameter) {
  if (const auto injected = potlamp::fault::inject(potlamp::fault::Op::task_create, MQX_OUT_OF_MEMORY);
      injected.fails) {
    set_error(injected.value);
    return MQX_NULL_TASK_ID;
  }
  KernelData &k = data();
  if (refuse_in_handler("_task_create", false)) {
    set_error(MQX_CANNOT_CALL_FUNCTION_FROM_ISR);
    return MQX_NULL_TASK_ID;
  }
  if (processor != 0 && processor != k.init->PROCESSOR_NUMBER) {
    set_error(MQX_INVALID_PARAMETER);
    return MQX_NULL_TASK_ID;
  }
  const TASK_TEMPLATE_STRUCT *task_template = find_template(template_index);
  if (task_template == nullptr || task_template->TASK_ADDRESS == nullptr) {
    set_error(MQX_NO_TASK_TEMPLATE);
    return MQX_NULL_TASK_ID;
  }
  if (task_template->TASK_PRIORITY > k.lowest_task_priority) {
    set_error(MQX_INVALID_TASK_PRIORITY);
    return MQX_NULL_TASK_ID;
  }
  _mqx_uint error = MQX_OK;
  TaskDescriptor *td = create_task(task_template, task_template->TASK_PRIORITY, parameter, true, &error);
  if (td == nullptr) {
    set_error(error);
    return MQX_NULL_TASK_ID;
  }
  return td->id;
}

void _task_block(void) {
  if (refuse_in_handler("_task_block", false)) return;
  _int_disable();
  block_active(TaskState::blocked);
  _int_enable();
}

_task_id _task_get_id(void) {
  return data().active != nullptr ? data().active->id : MQX_NULL_TASK_ID;
}

_mqx_uint _task_get_error(void) {
  return data().active != nullptr ? data().active->error : data().startup_error;
}

_mqx_uint _task_set_error(_mqx_uint error) {
  _mqx_uint old = _task_get_error();
  if (error == MQX_OK) {
    if (data().active != nullptr) data().active->error = MQX_OK;
  } else if (old == MQX_OK) {
    set_error(error);  // the first error sticks until cleared
  }
  return old;
}

const char *_task_get_name(_task_id id) {
  TaskDescriptor *td = find_task(id);
  return td != nullptr ? td->task_template->TASK_NAME : nullptr;
}

_mqx_uint _task_get_priority_of(_task_id id) {
  TaskDescriptor *td = find_task(id);
  return td != nullptr ? td->priority : 0;
}

}  // extern "C"
