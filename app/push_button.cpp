// The push button on port C pin 6: a falling-edge interrupt signals a possible press, and the
// task confirms it with a debounce scan before it toggles the LEDs and prints a report.
#include "push_button.h"

#include "main.h"

extern "C" {

LWGPIO_STRUCT push_button;
LWSEM_STRUCT lwsem_push_button;
LWEVENT_STRUCT sw2_lwevent_group;

DEBOUNCE_STRUCT SW2_Debounce = {
    FALSE, 0, 0, LWGPIO_VALUE_HIGH, &push_button, &lwsem_push_button, LWEVENT_MASK_SW2, &sw2_lwevent_group,
};

void sw2_isr(void *ptr) {
  DEBOUNCE_STRUCT_PTR button_ptr = static_cast<DEBOUNCE_STRUCT_PTR>(ptr);

  // Cleared first, so that the same edge does not request the interrupt again.
  CLEAR_INT_PUSH_BUTTON();

  // The task holds the semaphore while it samples or acts: the edge belongs to that scan.
  if (!_lwsem_poll(button_ptr->lwsem_ptr)) {
    return;
  }
  if (!button_ptr->is_scanning) {
    _lwevent_set(button_ptr->lwevent_group_ptr, LWEVENT_MASK_SW2);
  }
  _lwsem_post(button_ptr->lwsem_ptr);
}

void push_button_task(uint32_t initial_data) {
  (void)initial_data;
  _mqx_int count = 0;

  if (!lwgpio_init(&push_button, BSP_SW1, LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE)) {
    printf("Initializing button GPIO as input failed.\n");
    _task_block();
    return;
  }
  printf("Initialized GPIO as input.\n");

  lwgpio_set_functionality(&push_button, LWGPIO_MUX_C6_GPIO);

  if (!lwgpio_set_attribute(&push_button, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE)) {
    printf("Enabling button GPIO pull-up failed.\n");
    _task_block();
    return;
  }

  if (!lwgpio_int_init(&push_button, LWGPIO_INT_MODE_FALLING)) {
    printf("Initializing button GPIO for interrupt failed.\n");
    _task_block();
    return;
  }

  // The handler exists before the pin is armed and before the NVIC lets the interrupt through.
  if (_int_install_isr(lwgpio_int_get_vector(&push_button), sw2_isr, &SW2_Debounce) == NULL) {
    printf("Install interrupt handler to interrupt vector table of MQX kernel failed.\n");
    _task_block();
    return;
  }
  lwgpio_int_enable(&push_button, TRUE);
  _nvic_int_init(lwgpio_int_get_vector(&push_button), PRI_SW2, TRUE);

  for (;;) {
    _lwevent_wait_for(SW2_Debounce.lwevent_group_ptr, LWEVENT_MASK_SW2, TRUE, NULL);

    // Raising is_scanning first stops the handler from setting the bit again; the clear then
    // discards what bounce set between the wake-up and here.
    SW2_Debounce.is_scanning = TRUE;
    _lwevent_clear(SW2_Debounce.lwevent_group_ptr, LWEVENT_MASK_SW2);

    do {
      if (!_lwsem_poll(SW2_Debounce.lwsem_ptr)) {
        _time_delay(MAX_SCAN_DELAY);
      } else {
        SW2_Debounce.count++;
        SW2_Debounce.prev_state = lwgpio_get_value(SW2_Debounce.gpio_ptr);
        if (SW2_Debounce.prev_state == LWGPIO_VALUE_LOW) {
          SW2_Debounce.key_pressed++;
        } else if (SW2_Debounce.count - SW2_Debounce.key_pressed >= DEBOUNCE_TOLERANCE_COUNT) {
          break;  // the 10th high sample: not a press; still holding the semaphore
        }

        if (SW2_Debounce.count < MAX_SCAN_COUNT) {
          _lwsem_post(SW2_Debounce.lwsem_ptr);
          _time_delay(MAX_SCAN_DELAY);
        } else {
          // 30 samples with at most 9 high: a press. Edges stay dropped while it is acted on.
          LED_toggle();
          _lwsem_wait(&lwsem);
          adc_read("Push button");
          _lwsem_post(&lwsem);
        }
      }
      count = SW2_Debounce.count;
    } while (count < MAX_SCAN_COUNT);

    // The record is back to its idle state before the next edge can start a scan.
    SW2_Debounce.key_pressed = 0;
    SW2_Debounce.count = 0;
    SW2_Debounce.prev_state = LWGPIO_VALUE_HIGH;
    SW2_Debounce.is_scanning = FALSE;
    _lwsem_post(SW2_Debounce.lwsem_ptr);
  }
}

}  // extern "C"
