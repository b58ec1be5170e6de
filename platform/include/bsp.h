// Board support for the TWR-K64F120M as the application sees it: the board's name, the pins and
// the ADC input it names, the tick rate and the start-up records. The rest of the board's facts
// (console UART, its pins and baud rate, clocks, kernel settings) are in
// platform/bsp/twrk64f120m/board_facts.h, for the platform below the application.
#pragma once

#include "lwadc.h"
#include "lwgpio.h"
#include "mqx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BSP_NAME "TWRK64F120M"

#define BSP_ALARM_FREQUENCY 200u

// LEDs on port E, lit while the pin drives low.
#define BSP_LED1 (LWGPIO_PORT_E | LWGPIO_PIN6)  // green
#define BSP_LED2 (LWGPIO_PORT_E | LWGPIO_PIN7)  // orange
#define BSP_LED3 (LWGPIO_PORT_E | LWGPIO_PIN8)  // red
#define BSP_LED4 (LWGPIO_PORT_E | LWGPIO_PIN9)  // blue
#define LWGPIO_MUX_E6_GPIO 1u
#define LWGPIO_MUX_E7_GPIO 1u
#define LWGPIO_MUX_E8_GPIO 1u
#define LWGPIO_MUX_E9_GPIO 1u
#define BSP_LED1_MUX_GPIO LWGPIO_MUX_E6_GPIO
#define BSP_LED2_MUX_GPIO LWGPIO_MUX_E7_GPIO
#define BSP_LED3_MUX_GPIO LWGPIO_MUX_E8_GPIO
#define BSP_LED4_MUX_GPIO LWGPIO_MUX_E9_GPIO

// Push button SW1 on port C pin 6, pressed = low.
#define BSP_SW1 (LWGPIO_PORT_C | LWGPIO_PIN6)
#define BSP_BUTTON1 BSP_SW1
#define LWGPIO_MUX_C6_GPIO 1u

// Potentiometer on ADC1 input AD18.
#define BSP_ADC_POTENTIOMETER ADC1_SOURCE_AD18
#define BSP_ADC_VREF_DEFAULT 3300u
#define BSP_ADC_POTENTIOMETER_MAX 3300u
#define BSP_ADC1_VECTOR_PRIORITY 3u
extern const LWADC_INIT_STRUCT lwadc1_init;
#define BSP_DEFAULT_LWADC_MODULE lwadc1_init

// Start-up records. The application supplies MQX_template_list under this name.
extern const TASK_TEMPLATE_STRUCT MQX_template_list[];
extern const MQX_INITIALIZATION_STRUCT MQX_init_struct;

#ifdef __cplusplus
}
#endif
