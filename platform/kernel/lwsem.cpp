// Light-weight semaphores: a count and a FIFO of waiting tasks. A post hands its unit straight
// to the first waiter.
#include "fault_hook.h"
#include "kernel_data.h"

using namespace potlamp::kernel;

namespace {

// A wait or poll takes a unit from VALUE when one is there; otherwise a wait queues the active
// task and a poll gives up. A post either wakes the task at the head of the queue or raises VALUE,
// never both. The count, the queue and the list of semaphores change inside critical sections, so
// handlers that may post cannot interleave with them.
bool registered(const LWSEM_STRUCT *sem) {
  for (LWSEM_STRUCT *s = data().lwsems; s != nullptr; s = s->NEXT) {
    if (s == sem) return true;
  }
  return false;
}

bool valid(const LWSEM_STRUCT *sem) {
  return sem != nullptr && sem->VALID == kLwsemValid;
}

}  // namespace

extern "C" {

_mqx_uint _lwsem_create(LWSEM_STRUCT_PTR sem_ptr, _mqx_int initial_count) {
  if (const auto injected = potlamp::fault::inject(potlamp::fault::Op::lwsem_create, MQX_EINVAL);
      injected.fails) {
    return injected.value;
  }
  if (refuse_in_handler("_lwsem_create", true)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  if (sem_ptr == nullptr) return MQX_INVALID_POINTER;
  _int_disable();
  if (registered(sem_ptr)) {
    _int_enable();
    return MQX_EINVAL;
  }
  queue_init(sem_ptr->TD_QUEUE);
  sem_ptr->VALUE = initial_count;
  sem_ptr->VALID = kLwsemValid;
  sem_ptr->NEXT = data().lwsems;
  data().lwsems = sem_ptr;
  _int_enable();
  return MQX_OK;
}

_mqx_uint _lwsem_wait(LWSEM_STRUCT_PTR sem_ptr) {
  if (refuse_in_handler("_lwsem_wait", false)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  _int_disable();
  if (!valid(sem_ptr)) {
    _int_enable();
    return MQX_INVALID_LWSEM;
  }
  if (sem_ptr->VALUE > 0) {
    --sem_ptr->VALUE;
  } else {
    block_active(TaskState::lwsem_wait,
                 &sem_ptr->TD_QUEUE);  // resumes holding the unit its poster handed over
  }
  _int_enable();
  return MQX_OK;
}

// Never blocks, so handlers may use it; false covers a refused call and an invalid semaphore as
// well as a count with no unit.
bool _lwsem_poll(LWSEM_STRUCT_PTR sem_ptr) {
  if (refuse_in_handler("_lwsem_poll", true)) return false;
  bool taken = false;
  _int_disable();
  if (valid(sem_ptr) && sem_ptr->VALUE > 0) {
    --sem_ptr->VALUE;
    taken = true;
  }
  _int_enable();
  return taken;
}

_mqx_uint _lwsem_post(LWSEM_STRUCT_PTR sem_ptr) {
  if (refuse_in_handler("_lwsem_post", true)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  _int_disable();
  if (!valid(sem_ptr)) {
    _int_enable();
    return MQX_INVALID_LWSEM;
  }
  // VALUE stays unchanged when a task is woken, so no other task can take the unit before it runs.
  // With VALUE 0 and two waiters, three posts wake both and leave VALUE at 1.
  if (QUEUE_ELEMENT_STRUCT *waiter = queue_pop_front(sem_ptr->TD_QUEUE)) {
    make_ready(td_of(waiter));
    reschedule_if_needed();
  } else {
    ++sem_ptr->VALUE;
  }
  _int_enable();
  return MQX_OK;
}

}  // extern "C"
