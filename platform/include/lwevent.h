// Light-weight event groups of 32 bits.
#pragma once

#include "mqx.h"
#include "queue.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWEVENT_AUTO_CLEAR 0x01u

typedef struct mqx_tick_struct MQX_TICK_STRUCT, *MQX_TICK_STRUCT_PTR;

// All zero until _lwevent_create registers it with the kernel.
typedef struct lwevent_struct {
  struct lwevent_struct *NEXT;  // kernel's list of registered groups
  QUEUE_STRUCT WAITING_TASKS;   // in the order they began to wait
  _mqx_uint VALID;
  _mqx_uint VALUE;
  _mqx_uint FLAGS;
} LWEVENT_STRUCT, *LWEVENT_STRUCT_PTR;

_mqx_uint _lwevent_create(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint flags);
_mqx_uint _lwevent_set(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask);
_mqx_uint _lwevent_clear(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask);
// Only a NULL time-out (wait for ever) is supported.
_mqx_uint _lwevent_wait_for(LWEVENT_STRUCT_PTR event_ptr, _mqx_uint bit_mask, bool all,
                            MQX_TICK_STRUCT_PTR tick_ptr);

#ifdef __cplusplus
}
#endif
