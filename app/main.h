// The main unit: task table, shared objects of start-up, main_task and LED_toggle.
#pragma once

#include "bsp.h"
#include "mqx.h"

// First argument of _task_create: the local processor.
constexpr _processor_number PROCESSOR_NUMBER = 0;
// Creation parameter of every task that main_task creates.
constexpr uint32_t DEF_TASK_PARAM = 0;
// Idle delay of the LED tasks, in milliseconds.
constexpr uint32_t DELAY_MS = 20;
// NVIC priority level of the push-button interrupt; kernel services need a level from 2 to 7.
constexpr _mqx_uint PRI_SW2 = 3;

#define LED_TOGGLE(led_ptr) lwgpio_toggle_value(led_ptr)

extern "C" {

extern _task_id green_led_task_id;
extern _task_id red_led_task_id;
extern _task_id blue_led_task_id;
extern _task_id orange_led_task_id;
extern _task_id adc_task_id;
extern _task_id push_button_task_id;

extern LWGPIO_STRUCT green_led;
extern LWGPIO_STRUCT red_led;
extern LWGPIO_STRUCT blue_led;
extern LWGPIO_STRUCT orange_led;

// Held around every measurement report.
extern LWSEM_STRUCT lwsem;

void main_task(uint32_t initial_data);
void LED_toggle(void);

// The tasks unit.
void green_led_task(uint32_t initial_data);
void red_led_task(uint32_t initial_data);
void blue_led_task(uint32_t initial_data);
void orange_led_task(uint32_t initial_data);

// The adc_test unit.
void adc_task(uint32_t initial_data);
void adc_read(const char *task_name);
void print_all_lwadc_attributes(LWADC_STRUCT_PTR lwadc_ptr);
void print_lwadc_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, const char *name);

}  // extern "C"
