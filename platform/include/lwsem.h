// Light-weight counting semaphores.
#pragma once

#include "mqx.h"
#include "queue.h"

#ifdef __cplusplus
extern "C" {
#endif

// All zero until _lwsem_create registers it with the kernel.
typedef struct lwsem_struct {
  struct lwsem_struct *NEXT;  // kernel's list of registered semaphores
  QUEUE_STRUCT TD_QUEUE;      // waiting tasks, first come first served
  _mqx_uint VALID;
  _mqx_int VALUE;
} LWSEM_STRUCT, *LWSEM_STRUCT_PTR;

_mqx_uint _lwsem_create(LWSEM_STRUCT_PTR sem_ptr, _mqx_int initial_count);
_mqx_uint _lwsem_wait(LWSEM_STRUCT_PTR sem_ptr);
bool _lwsem_poll(LWSEM_STRUCT_PTR sem_ptr);
_mqx_uint _lwsem_post(LWSEM_STRUCT_PTR sem_ptr);

#ifdef __cplusplus
}
#endif
