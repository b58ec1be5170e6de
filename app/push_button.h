// The push_button unit: the button interrupt handler and the debouncing task.
#pragma once

#include "bsp.h"
#include "mqx.h"

// Milliseconds given to _time_delay between two samples (three 5 ms ticks).
constexpr _mqx_int MAX_SCAN_DELAY = 10;
// Nominal length of a full debounce scan, in milliseconds.
constexpr _mqx_int MAX_DEBOUNCE_TIME = 300;
// Samples in a full scan.
constexpr _mqx_int MAX_SCAN_COUNT = MAX_DEBOUNCE_TIME / MAX_SCAN_DELAY;
constexpr _mqx_int DEBOUNCE_TOLERANCE_PERCENT = 10;
// The high sample at which a scan gives up: the 10th.
constexpr _mqx_int DEBOUNCE_TOLERANCE_COUNT = (MAX_SCAN_COUNT * DEBOUNCE_TOLERANCE_PERCENT) / MAX_SCAN_COUNT;

#define CLEAR_INT_PUSH_BUTTON() lwgpio_int_clear_flag(&push_button)

// The application's event bits.
typedef enum : uint8_t { LWEVENT_MASK_SW2 = 1 } LWEVENT_MASK;

// State shared by sw2_isr and push_button_task for one button.
typedef struct debounce_struct {
  bool is_scanning;         // a scan runs: the handler signals no new press
  _mqx_int key_pressed;     // low samples of the current scan
  _mqx_int count;           // samples taken in the current scan
  LWGPIO_VALUE prev_state;  // level of the latest sample; high between scans
  LWGPIO_STRUCT_PTR gpio_ptr;
  LWSEM_STRUCT_PTR lwsem_ptr;  // hand-off between handler and task
  _mqx_uint lwevent_mask;
  LWEVENT_STRUCT_PTR lwevent_group_ptr;
} DEBOUNCE_STRUCT, *DEBOUNCE_STRUCT_PTR;

extern "C" {

extern LWGPIO_STRUCT push_button;
extern LWSEM_STRUCT lwsem_push_button;
extern LWEVENT_STRUCT sw2_lwevent_group;
extern DEBOUNCE_STRUCT SW2_Debounce;

void push_button_task(uint32_t initial_data);
void sw2_isr(void *ptr);

}  // extern "C"
