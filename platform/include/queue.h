// Intrusive doubly linked queue embedded in kernel objects.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct queue_element_struct {
  struct queue_element_struct *NEXT;
  struct queue_element_struct *PREV;
} QUEUE_ELEMENT_STRUCT, *QUEUE_ELEMENT_STRUCT_PTR;

// An all-zero queue is an empty queue.
typedef struct queue_struct {
  QUEUE_ELEMENT_STRUCT_PTR NEXT;  // head
  QUEUE_ELEMENT_STRUCT_PTR PREV;  // tail
  uint32_t SIZE;
} QUEUE_STRUCT, *QUEUE_STRUCT_PTR;

#ifdef __cplusplus
}
#endif
