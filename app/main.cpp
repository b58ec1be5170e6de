// Start-up of the application: the task table, the shared objects, main_task and LED_toggle.
#include "main.h"

#include "push_button.h"

// One step of the LED chase, in milliseconds.
constexpr uint32_t CHASE_STEP_MS = 100;

extern "C" {

// Only main_task starts by itself; it creates the others in its own order.
const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {1, main_task, 1500, 13, "main", MQX_AUTO_START_TASK, 0, 0},
    {2, green_led_task, 1500, 11, "green_led", 0, 0, 0},
    {3, red_led_task, 1500, 11, "red_led", 0, 0, 0},
    {4, blue_led_task, 1500, 11, "blue_led", 0, 0, 0},
    {5, orange_led_task, 1500, 11, "orange_led", 0, 0, 0},
    {6, adc_task, 2000, 11, "adc_task", 0, 0, 0},
    {7, push_button_task, 1500, 11, "push_button_task", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

_task_id green_led_task_id = MQX_NULL_TASK_ID;
_task_id red_led_task_id = MQX_NULL_TASK_ID;
_task_id blue_led_task_id = MQX_NULL_TASK_ID;
_task_id orange_led_task_id = MQX_NULL_TASK_ID;
_task_id adc_task_id = MQX_NULL_TASK_ID;
_task_id push_button_task_id = MQX_NULL_TASK_ID;

LWGPIO_STRUCT green_led;
LWGPIO_STRUCT red_led;
LWGPIO_STRUCT blue_led;
LWGPIO_STRUCT orange_led;

LWSEM_STRUCT lwsem;

void main_task(uint32_t initial_data) {
  (void)initial_data;

  printf("\n\n\n/************************** Main Task! ******************************/\n");
  printf(
      "Main task creates 5 tasks: \n"
      "\t4 LED tasks initialize LED then go into a loop to print debug\n"
      "\ttext on serial terminal. After creating these tasks, main task\n"
      "\tcreates a timer which is used when Push button is pressed.\n"
      "\tWhen SW2 is pressed, an External Interrupt is enabled. The ISR\n"
      "\twaits for the debounce and then toggles the LEDs.\n"
      "\t");

  // Every user of the shared objects is created below, so they exist before anyone needs them.
  if (_lwevent_create(&sw2_lwevent_group, LWEVENT_AUTO_CLEAR) != MQX_OK) {
    printf("Event Group creation failed!\n");
    _task_block();
    return;
  }
  printf("Event Group created!\n");

  switch (_lwsem_create(&lwsem, 1)) {
    case MQX_OK:
      printf("Semaphore Created\n");
      break;
    case MQX_INVALID_LWSEM:
      printf("_lwsem_create ERROR: Access Rights. U R in User Mode\n");
      break;
    case MQX_EINVAL:
      printf("_lwsem_create ERROR: This semaphore is already initialized\n");
      break;
    default:
      printf("_lwsem_create ERROR: Default case.\n");
      break;
  }

  if (_lwsem_create(&lwsem_push_button, 1) == MQX_OK) {
    printf("Semaphore lwsem_debounce Created\n");
  } else {
    printf("_lwsem_create ERROR: lwsem_push_button\n");
  }

  // Each task is more urgent than main_task, so it runs its set-up inside _task_create and its
  // own line comes before the line below about it.
  green_led_task_id = _task_create(PROCESSOR_NUMBER, 2, DEF_TASK_PARAM);
  if (green_led_task_id != MQX_NULL_TASK_ID) {
    printf(" green_led_task created!!\n");
  } else {
    printf("Could not create green_led_task\n");
  }

  red_led_task_id = _task_create(PROCESSOR_NUMBER, 3, DEF_TASK_PARAM);
  if (red_led_task_id != MQX_NULL_TASK_ID) {
    printf(" red_led_task created!!\n");
  } else {
    printf("Could not create red_led_task\n");
  }

  orange_led_task_id = _task_create(PROCESSOR_NUMBER, 5, DEF_TASK_PARAM);
  if (orange_led_task_id != MQX_NULL_TASK_ID) {
    printf(" orange_led_task created!!\n");
  } else {
    printf("Could not create orange_led_task\n");
  }

  blue_led_task_id = _task_create(PROCESSOR_NUMBER, 4, DEF_TASK_PARAM);
  if (blue_led_task_id != MQX_NULL_TASK_ID) {
    printf(" blue_led_task created!!\n");
  } else {
    printf("Could not create blue_led_task\n");
  }

  adc_task_id = _task_create(PROCESSOR_NUMBER, 6, DEF_TASK_PARAM);
  if (adc_task_id != MQX_NULL_TASK_ID) {
    printf(" adc_task created!!\n");
  } else {
    printf("Could not create adc_task\n");
  }

  push_button_task_id = _task_create(PROCESSOR_NUMBER, 7, DEF_TASK_PARAM);
  if (push_button_task_id != MQX_NULL_TASK_ID) {
    printf(" push_button_task created!!\n");
  } else {
    printf("Could not create Push Button Tasks.\n");
  }

  // The chase only inverts: a button press shifts every LED's phase and the chase goes on.
  for (;;) {
    LED_TOGGLE(&red_led);
    _time_delay(CHASE_STEP_MS);
    LED_TOGGLE(&green_led);
    _time_delay(CHASE_STEP_MS);
    LED_TOGGLE(&blue_led);
    _time_delay(CHASE_STEP_MS);
    LED_TOGGLE(&orange_led);
    _time_delay(CHASE_STEP_MS);
  }
}

void LED_toggle(void) {
  LED_TOGGLE(&green_led);
  LED_TOGGLE(&red_led);
  LED_TOGGLE(&blue_led);
  LED_TOGGLE(&orange_led);
}

}  // extern "C"
