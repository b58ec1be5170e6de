// Kernel API: types, task templates, tasks, time, interrupts, I/O handles.
// The application includes this header (and bsp.h) and nothing else of the platform.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t _mqx_uint;
typedef int32_t _mqx_int;
typedef uint32_t _mem_size;
typedef uint32_t _task_id;
typedef uint32_t _processor_number;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Error codes. The application tests MQX_OK, MQX_INVALID_LWSEM and MQX_EINVAL by value.
#define MQX_OK 0x00u
#define MQX_OUT_OF_MEMORY 0x04u
#define MQX_INVALID_TASK_PRIORITY 0x08u
#define MQX_NO_TASK_TEMPLATE 0x0Au
#define MQX_INVALID_PARAMETER 0x0Cu
#define MQX_INVALID_POINTER 0x0Du
#define MQX_INVALID_LWSEM 0x1Fu
#define MQX_INVALID_LWEVENT 0x20u
#define MQX_CANNOT_CALL_FUNCTION_FROM_ISR 0x21u
#define MQX_EINVAL 0x410u

#define MQX_NULL_TASK_ID ((_task_id)0)

// Task attributes.
#define MQX_AUTO_START_TASK 0x01u
#define MQX_FLOATING_POINT_TASK 0x02u
#define MQX_TIME_SLICE_TASK 0x04u
#define MQX_DSP_TASK 0x08u

typedef void (*TASK_FPTR)(uint32_t);

// One row of a task template list. Eight fields in this order; on the 32-bit board every field
// is 32 bits wide, on the 64-bit host the two pointer fields are pointer-sized.
typedef struct task_template_struct {
  _mqx_uint TASK_TEMPLATE_INDEX;  // 0 ends the list
  TASK_FPTR TASK_ADDRESS;
  _mem_size TASK_STACKSIZE;  // bytes; the kernel rounds up to a multiple of 16
  _mqx_uint TASK_PRIORITY;   // smaller is more urgent
  const char *TASK_NAME;
  _mqx_uint TASK_ATTRIBUTES;
  uint32_t CREATION_PARAMETER;   // given to auto-start tasks
  _mqx_uint DEFAULT_TIME_SLICE;  // ticks; 0 takes the kernel default
} TASK_TEMPLATE_STRUCT, *TASK_TEMPLATE_STRUCT_PTR;

// Kernel initialisation record, passed to _mqx.
typedef struct mqx_initialization_struct {
  _mqx_uint PROCESSOR_NUMBER;
  void *START_OF_KERNEL_MEMORY;
  void *END_OF_KERNEL_MEMORY;
  _mqx_uint INTERRUPT_STACK_SIZE;
  const TASK_TEMPLATE_STRUCT *TASK_TEMPLATE_LIST;
  _mqx_uint MQX_HARDWARE_INTERRUPT_LEVEL_MAX;
  _mqx_uint MAX_MSGPOOLS;
  _mqx_uint MAX_MSGQS;
  const char *IO_CHANNEL;
  _mqx_uint IO_OPEN_MODE;
  void *INTERRUPT_STACK_LOCATION;
  _mqx_uint TICK_FREQUENCY;  // kernel tick in Hz
} MQX_INITIALIZATION_STRUCT, *MQX_INITIALIZATION_STRUCT_PTR;

// Start-up. _mqx never returns. _bsp_init is supplied by the board support and run by the
// kernel's initialisation task before any auto-start task is created.
void _mqx(const MQX_INITIALIZATION_STRUCT *init_ptr);
_mqx_uint _bsp_init(void);
const MQX_INITIALIZATION_STRUCT *_mqx_get_initialization(void);

// Tasks.
_task_id _task_create(_processor_number processor, _mqx_uint template_index, uint32_t parameter);
void _task_block(void);
_task_id _task_get_id(void);
_mqx_uint _task_get_error(void);
_mqx_uint _task_set_error(_mqx_uint error);
const char *_task_get_name(_task_id id);
_mqx_uint _task_get_priority_of(_task_id id);

// Time. _time_delay(ms), ms >= 1, wakes the caller at the N-th tick after the call,
// N = ceil(ms * tick_hz / 1000) + 1. _time_delay(0) returns at once.
void _time_delay(uint32_t milliseconds);
uint64_t _time_get_ticks(void);

// Interrupts. Critical sections mask the levels MQX_HARDWARE_INTERRUPT_LEVEL_MAX to 7.
typedef void (*INT_ISR_FPTR)(void *);
INT_ISR_FPTR _int_install_isr(_mqx_uint vector, INT_ISR_FPTR isr, void *data);
INT_ISR_FPTR _int_get_default_isr(void);
void _int_default_isr(void *vector_number);
void _int_disable(void);
void _int_enable(void);
_mqx_uint _nvic_int_init(_mqx_uint vector, _mqx_uint priority, bool enable);

// Cortex-M priority register value of an interrupt level (three implemented priority bits).
#define CORTEX_PRIOR_IMPL 3u
#define CORTEX_PRIOR_SHIFT (8u - CORTEX_PRIOR_IMPL)
#define CORTEX_PRIOR(x) ((uint8_t)(((x) << CORTEX_PRIOR_SHIFT) & 0xFFu))

#ifdef __cplusplus
}
#endif

#include "fio.h"
#include "lwevent.h"
#include "lwsem.h"
