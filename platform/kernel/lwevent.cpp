// Light-weight event groups. With LWEVENT_AUTO_CLEAR, the bits that release a waiter are cleared
// as it is released, so one setting releases each waiter (in the order they began to wait) only
// with bits still set when its turn comes; bits that release nobody stay set.
#include "fault_hook.h"
#include "kernel_data.h"

using namespace potlamp::kernel;

namespace {

// Tasks wait here for bits in a group's VALUE. A wait that cannot be met at once leaves its mask
// and its all-or-any choice in the task's descriptor and queues the task; a later set reads them
// back to decide whom to release. The list of groups, their bits and their wait queues are touched
// only between _int_disable and _int_enable, and the other calls refuse a group that has not been
// created.
bool registered(const LWEVENT_STRUCT *group) {
  for (LWEVENT_STRUCT *g = data().lwevents; g != nullptr; g = g->NEXT) {
    if (g == group) return true;
  }
  return false;
}

bool valid(const LWEVENT_STRUCT *group) {
  return group != nullptr && group->VALID == kLweventValid;
}

// With value 5 and mask 6, the shared bit 4 satisfies an any-wait but not an all-wait. An empty
// mask satisfies an all-wait at once and an any-wait never.
bool satisfied(_mqx_uint value, _mqx_uint mask, bool all) {
  return all ? (value & mask) == mask : (value & mask) != 0;
}

}  // namespace

extern "C" {

_mqx_uint _lwevent_create(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint flags) {
  if (const auto injected = potlamp::fault::inject(potlamp::fault::Op::lwevent_create, MQX_EINVAL);
      injected.fails) {
    return injected.value;
  }
  if (refuse_in_handler("_lwevent_create", true)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  if (event_ptr == nullptr) return MQX_INVALID_POINTER;
  _int_disable();
  // Linking a group a second time would close the list into a loop and drop its waiters.
  if (registered(event_ptr)) {
    _int_enable();
    return MQX_EINVAL;
  }
  queue_init(event_ptr->WAITING_TASKS);
  event_ptr->VALUE = 0;
  event_ptr->FLAGS = flags;
  event_ptr->VALID = kLweventValid;
  event_ptr->NEXT = data().lwevents;
  data().lwevents = event_ptr;
  _int_enable();
  return MQX_OK;
}

_mqx_uint _lwevent_set(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask) {
  if (refuse_in_handler("_lwevent_set", true)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  _int_disable();
  if (!valid(event_ptr)) {
    _int_enable();
    return MQX_INVALID_LWEVENT;
  }
  event_ptr->VALUE |= bit_mask;
  QUEUE_ELEMENT_STRUCT *element = event_ptr->WAITING_TASKS.NEXT;
  while (element != nullptr) {
    // Read first, because queue_remove clears the element's links and make_ready reuses them for
    // the ready queue.
    QUEUE_ELEMENT_STRUCT *next = element->NEXT;
    TaskDescriptor *td = td_of(element);
    if (satisfied(event_ptr->VALUE, td->event_mask, td->event_all)) {
      queue_remove(event_ptr->WAITING_TASKS, element);
      // The waiter's whole mask goes. With VALUE 7 and all-waits on 3 and then 6, the first leaves
      // 4, so the second stays queued.
      if (event_ptr->FLAGS & LWEVENT_AUTO_CLEAR) event_ptr->VALUE &= ~td->event_mask;
      make_ready(td);
    }
    element = next;
  }
  reschedule_if_needed();
  _int_enable();
  return MQX_OK;
}

_mqx_uint _lwevent_clear(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask) {
  if (refuse_in_handler("_lwevent_clear", true)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  _int_disable();
  if (!valid(event_ptr)) {
    _int_enable();
    return MQX_INVALID_LWEVENT;
  }
  event_ptr->VALUE &= ~bit_mask;
  _int_enable();
  return MQX_OK;
}

_mqx_uint _lwevent_wait_for(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask, bool all,
                            MQX_TICK_STRUCT_PTR tick_ptr) {
  if (refuse_in_handler("_lwevent_wait_for", false)) return MQX_CANNOT_CALL_FUNCTION_FROM_ISR;
  if (tick_ptr != nullptr) return MQX_INVALID_PARAMETER;  // only waits without a time-out exist here
  _int_disable();
  if (!valid(event_ptr)) {
    _int_enable();
    return MQX_INVALID_LWEVENT;
  }
  if (satisfied(event_ptr->VALUE, bit_mask, all)) {
    if (event_ptr->FLAGS & LWEVENT_AUTO_CLEAR) event_ptr->VALUE &= ~bit_mask;
  } else {
    TaskDescriptor *td = data().active;
    td->event_mask = bit_mask;
    td->event_all = all;
    // Returns only after a set has released this task and done any auto-clear on its behalf, so
    // VALUE is not tested again here.
    block_active(TaskState::lwevent_wait, &event_ptr->WAITING_TASKS);
  }
  _int_enable();
  return MQX_OK;
}

}  // extern "C"
