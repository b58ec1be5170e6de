// The four LED tasks: each makes its LED pin a GPIO output, reports, and then idles.
#include "main.h"

extern "C" {

// The pin becomes an output before it becomes a GPIO pin, so it never floats as an input; with
// LWGPIO_VALUE_NOCHANGE it drives the latch's reset level, low, and the LED lights.

void green_led_task(uint32_t initial_data) {
  (void)initial_data;
  if (!lwgpio_init(&green_led, BSP_LED1, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE)) {
    printf("Initializing LED1 GPIO as output failed.\n");
    _task_block();
    return;
  }
  lwgpio_set_functionality(&green_led, BSP_LED1_MUX_GPIO);
  printf("Green LED initialized\n");
  for (;;) {
    _time_delay(DELAY_MS);
  }
}

void red_led_task(uint32_t initial_data) {
  (void)initial_data;
  if (!lwgpio_init(&red_led, BSP_LED3, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE)) {
    printf("Initializing RED LED GPIO as output failed.\n");
    _task_block();
    return;
  }
  lwgpio_set_functionality(&red_led, BSP_LED3_MUX_GPIO);
  printf("Red LED initialized\n");
  for (;;) {
    _time_delay(DELAY_MS);
  }
}

void blue_led_task(uint32_t initial_data) {
  (void)initial_data;
  if (!lwgpio_init(&blue_led, BSP_LED4, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE)) {
    printf("Initializing BLUE LED GPIO as output failed.\n");
    _task_block();
    return;
  }
  lwgpio_set_functionality(&blue_led, BSP_LED4_MUX_GPIO);
  printf("Blue LED initialized\n");
  for (;;) {
    _time_delay(DELAY_MS);
  }
}

void orange_led_task(uint32_t initial_data) {
  (void)initial_data;
  if (!lwgpio_init(&orange_led, BSP_LED2, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE)) {
    printf("Initializing ORANGE LED GPIO as output failed.\n");
    _task_block();
    return;
  }
  lwgpio_set_functionality(&orange_led, BSP_LED2_MUX_GPIO);
  printf("Orange LED initialized\n");
  for (;;) {
    _time_delay(DELAY_MS);
  }
}

}  // extern "C"
