// Light-weight ADC driver for the K64's 16-bit converters.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t LWADC_VALUE, *LWADC_VALUE_PTR;

// Numbering starts at 1, so a zeroed attribute id matches none of these.
typedef enum {
  LWADC_RESOLUTION = 1,
  LWADC_REFERENCE = 2,
  LWADC_FREQUENCY = 3,
  LWADC_DIVIDER = 4,
  LWADC_DIFFERENTIAL = 5,
  LWADC_POWER_DOWN = 6,
  LWADC_NUMERATOR = 7,
  LWADC_DENOMINATOR = 8,
  LWADC_DEFAULT_NUMERATOR = 9,
  LWADC_DEFAULT_DENOMINATOR = 10,
  LWADC_FORMAT = 11,
  LWADC_INPUT_CONVERSION_ENABLE = 12
} LWADC_ATTRIBUTE;

typedef enum {
  LWADC_CLK_BUSCLK = 0,
  LWADC_CLK_BUSCLK2 = 1,
  LWADC_CLK_ALTERNATE = 2,
  LWADC_CLK_ASYNC = 3,
  LWADC_CLK_BUSCLK_ANY = 4  // the bus clock, halved if need be
} LWADC_CLOCK_SOURCE;

// Values 0 to 3 are the divider's power of two: LWADC_DIV_8 is 3, and 1 << 3 is 8. LWADC_DIV_ANY
// is negative, so it has to be told apart before a value serves as a shift count.
typedef enum {
  LWADC_DIV_1 = 0,
  LWADC_DIV_2 = 1,
  LWADC_DIV_4 = 2,
  LWADC_DIV_8 = 3,
  LWADC_DIV_ANY = -1
} LWADC_CLOCK_DIV;
typedef enum { LWADC_HSC_NORMAL = 0, LWADC_HSC_HIGH = 1 } LWADC_HSC;
typedef enum { LWADC_LPC_LOW = 0, LWADC_LPC_NORMAL = 1 } LWADC_LPC;

typedef struct lwadc_init_struct {
  uint8_t ADC_NUMBER;
  LWADC_CLOCK_SOURCE CLOCK_SOURCE;
  LWADC_CLOCK_DIV CLOCK_DIV;
  LWADC_HSC SPEED;
  LWADC_LPC POWER;
  const uint8_t *CALIBRATION_DATA_PTR;
  uint32_t ADC_VECTOR;
  uint32_t ADC_PRIORITY;
  uint32_t REFERENCE;  // millivolts
} LWADC_INIT_STRUCT, *LWADC_INIT_STRUCT_PTR;

// Input handle: all zero until _lwadc_init_input binds it.
typedef struct lwadc_struct {
  uint32_t INPUT;      // input code
  uint32_t NUMERATOR;  // scaling applied by _lwadc_read
  uint32_t DENOMINATOR;
  uint32_t FLAGS;     // driver bookkeeping (bound mark)
  void *CONTEXT_PTR;  // the converter's module state
} LWADC_STRUCT, *LWADC_STRUCT_PTR;

// Input code: bits 15..12 converter + 1, bit 11 differential, bits 10..9 mux, bits 4..0 channel.
#define ADC_SOURCE_MODULE(x) (((uint32_t)(x)) << 12)
// Shifted down by 12, this field reads one more than the converter's index: 0x2012 gives 2,
// meaning ADC1. A zero field therefore names no converter, which keeps a zeroed INPUT distinct
// from every real source.
#define ADC_SOURCE_MODULE_MASK 0xF000u
#define ADC_SOURCE_DIFF 0x0800u
#define ADC_SOURCE_MUXSEL_SHIFT 9u
#define ADC_SOURCE_MUXSEL_MASK 0x0600u
#define ADC_SOURCE_MUXSEL_X 0x0000u
#define ADC_SOURCE_MUXSEL_A 0x0200u
#define ADC_SOURCE_MUXSEL_B 0x0400u
// Keeps the low five bits, so 32 wraps to channel 0 instead of spilling into the bits above.
#define ADC_SOURCE_CHANNEL(x) ((uint32_t)(x)&0x1Fu)
#define ADC_SOURCE_CHANNEL_MASK 0x1Fu
// 2 << 12 is 0x2000, mux X adds nothing and channel 18 is 0x12, so the code is 0x2012.
#define ADC1_SOURCE_AD18 (ADC_SOURCE_MODULE(2) | ADC_SOURCE_MUXSEL_X | ADC_SOURCE_CHANNEL(18))

bool _lwadc_init(const LWADC_INIT_STRUCT *init_ptr);
// Has to come before the other calls on the handle: until then it holds no input code, scaling or
// converter state.
bool _lwadc_init_input(LWADC_STRUCT_PTR lwadc_ptr, uint32_t input);
bool _lwadc_get_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, uint32_t *value_ptr);
bool _lwadc_set_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, uint32_t value);
bool _lwadc_read_raw(LWADC_STRUCT_PTR lwadc_ptr, LWADC_VALUE_PTR out_sample);
bool _lwadc_read(LWADC_STRUCT_PTR lwadc_ptr, LWADC_VALUE_PTR out_sample);

#ifdef __cplusplus
}
#endif
