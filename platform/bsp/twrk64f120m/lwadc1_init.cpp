// The board's ADC1 module record: bus clock with a divider the driver picks, normal speed and
// power, no calibration data, 3300 mV reference.
#include "bsp.h"
#include "k64/interrupts.h"

extern "C" const LWADC_INIT_STRUCT lwadc1_init = {
    1,  // ADC1
    LWADC_CLK_BUSCLK_ANY,
    LWADC_DIV_ANY,
    LWADC_HSC_NORMAL,
    LWADC_LPC_NORMAL,
    nullptr,  // no calibration data
    potlamp::k64::INT_ADC1,
    BSP_ADC1_VECTOR_PRIORITY,
    BSP_ADC_VREF_DEFAULT,
};
