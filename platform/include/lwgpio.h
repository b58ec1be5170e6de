// Light-weight GPIO driver for the K64's ports.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pin id: bit 31 valid, bits 5..12 port index (A = 0 .. E = 4), bits 0..4 pin number.
typedef uint32_t LWGPIO_PIN_ID;
#define LWGPIO_PIN_VALID 0x80000000u
#define LWGPIO_PORT_SHIFT 5u
#define LWGPIO_PORT_MASK 0x1FE0u
#define LWGPIO_PIN_MASK 0x1Fu
#define LWGPIO_PORT_A (LWGPIO_PIN_VALID | (0u << LWGPIO_PORT_SHIFT))
#define LWGPIO_PORT_B (LWGPIO_PIN_VALID | (1u << LWGPIO_PORT_SHIFT))
#define LWGPIO_PORT_C (LWGPIO_PIN_VALID | (2u << LWGPIO_PORT_SHIFT))
#define LWGPIO_PORT_D (LWGPIO_PIN_VALID | (3u << LWGPIO_PORT_SHIFT))
// Port E with pin 6 gives 0x80000086; lwgpio_init takes 0x80 >> 5 = 4 as the port and 6 as the
// pin.
#define LWGPIO_PORT_E (LWGPIO_PIN_VALID | (4u << LWGPIO_PORT_SHIFT))
// Not masked, so n must stay below 32: 32 would set the lowest port bit and turn port A into port
// B, pin 0.
#define LWGPIO_PIN(n) ((uint32_t)(n))
#define LWGPIO_PIN0 0u
#define LWGPIO_PIN1 1u
#define LWGPIO_PIN2 2u
#define LWGPIO_PIN3 3u
#define LWGPIO_PIN4 4u
#define LWGPIO_PIN5 5u
#define LWGPIO_PIN6 6u
#define LWGPIO_PIN7 7u
#define LWGPIO_PIN8 8u
#define LWGPIO_PIN9 9u

typedef enum : uint8_t { LWGPIO_DIR_INPUT = 0, LWGPIO_DIR_OUTPUT = 1, LWGPIO_DIR_NOCHANGE = 2 } LWGPIO_DIR;
// LWGPIO_VALUE_NOCHANGE writes neither the set nor the clear register, so the output latch keeps
// its level.
typedef enum : uint8_t {
  LWGPIO_VALUE_LOW = 0,
  LWGPIO_VALUE_HIGH = 1,
  LWGPIO_VALUE_NOCHANGE = 2
} LWGPIO_VALUE;
// Only the two edges combine: 1 | 2 = 3 selects either edge. Other mixes, and NONE, make
// lwgpio_int_init return false.
typedef enum : uint8_t {
  LWGPIO_INT_MODE_NONE = 0,
  LWGPIO_INT_MODE_RISING = 1,
  LWGPIO_INT_MODE_FALLING = 2,
  LWGPIO_INT_MODE_HIGH = 4,
  LWGPIO_INT_MODE_LOW = 8
} LWGPIO_INT_MODE;

// Both pulls share one enable bit and one select bit, so enabling one replaces the other and
// disabling either turns off whichever is active.
#define LWGPIO_ATTR_PULL_UP 1u
#define LWGPIO_ATTR_PULL_DOWN 2u
#define LWGPIO_ATTR_SLEW_RATE 3u
#define LWGPIO_ATTR_FILTER 4u
#define LWGPIO_ATTR_OPEN_DRAIN 5u
#define LWGPIO_ATTR_DRIVE_STRENGTH 6u
#define LWGPIO_AVAL_DISABLE 0u
#define LWGPIO_AVAL_ENABLE 1u

// Pin handle. All zero until lwgpio_init fills it; an unfilled handle acts on no pin.
typedef struct lwgpio_struct {
  uint32_t PCR_ADDRESS;  // the pin's port control register
  uint32_t GPIO_BASE;    // the port's GPIO register block
  uint32_t PIN_MASK;     // 1 << pin
  // Also holds the port index: port E with a recorded falling edge reads 0x00040201.
  uint32_t FLAGS;        // driver bookkeeping (filled mark, recorded interrupt mode)
} LWGPIO_STRUCT, *LWGPIO_STRUCT_PTR;

// Overwrites FLAGS, so a recorded interrupt mode is lost on a second call. The pin's mux is left
// alone; lwgpio_set_functionality selects it.
bool lwgpio_init(LWGPIO_STRUCT_PTR handle, LWGPIO_PIN_ID id, LWGPIO_DIR dir, LWGPIO_VALUE value);
void lwgpio_set_functionality(LWGPIO_STRUCT_PTR handle, uint32_t function);
uint32_t lwgpio_get_functionality(LWGPIO_STRUCT_PTR handle);
void lwgpio_set_direction(LWGPIO_STRUCT_PTR handle, LWGPIO_DIR dir);
void lwgpio_set_value(LWGPIO_STRUCT_PTR handle, LWGPIO_VALUE value);
void lwgpio_toggle_value(LWGPIO_STRUCT_PTR handle);
// Reads the pin's input register, not the output latch; an unfilled handle reads as low.
LWGPIO_VALUE lwgpio_get_value(LWGPIO_STRUCT_PTR handle);
bool lwgpio_set_attribute(LWGPIO_STRUCT_PTR handle, uint32_t attribute_id, uint32_t value);
bool lwgpio_int_init(LWGPIO_STRUCT_PTR handle, LWGPIO_INT_MODE mode);
// Disabling keeps the recorded mode, so the pin can be armed again without another
// lwgpio_int_init.
void lwgpio_int_enable(LWGPIO_STRUCT_PTR handle, bool enable);
bool lwgpio_int_get_flag(LWGPIO_STRUCT_PTR handle);
void lwgpio_int_clear_flag(LWGPIO_STRUCT_PTR handle);
// The vector belongs to the port, so pins on one port share it and a handler tells them apart with
// lwgpio_int_get_flag.
uint32_t lwgpio_int_get_vector(LWGPIO_STRUCT_PTR handle);

#ifdef __cplusplus
}
#endif
