// The potentiometer on ADC1 input AD18: set-up, attribute listings and measurement reports.
#include "main.h"

extern "C" {

// Brings up the ADC input once, then reports it about once a second. adc_task lists the attributes
// before and after it sets the percent scale, so the console shows what changed. adc_read works on
// the same global input, and push_button_task calls it too, so the input must be initialised
// before either report and lwsem keeps the two apart.
LWADC_STRUCT potentiometer;

void print_lwadc_attribute(LWADC_STRUCT_PTR lwadc_ptr, LWADC_ATTRIBUTE attribute, const char *name) {
  uint32_t value = 0;
  // A refused attribute is only reported, so a listing goes on to its next line.
  if (_lwadc_get_attribute(lwadc_ptr, attribute, &value)) {
    printf("%-30s = 0x%08x (%d)\n", name, value, value);
  } else {
    printf("%-30s not supported\n", name);
  }
}

void print_all_lwadc_attributes(LWADC_STRUCT_PTR lwadc_ptr) {
  print_lwadc_attribute(lwadc_ptr, LWADC_RESOLUTION, "LWADC_RESOLUTION");
  print_lwadc_attribute(lwadc_ptr, LWADC_REFERENCE, "LWADC_REFERENCE");
  print_lwadc_attribute(lwadc_ptr, LWADC_FREQUENCY, "LWADC_FREQUENCY");
  print_lwadc_attribute(lwadc_ptr, LWADC_DIVIDER, "LWADC_DIVIDER");
  print_lwadc_attribute(lwadc_ptr, LWADC_DIFFERENTIAL, "LWADC_DIFFERENTIAL");
  print_lwadc_attribute(lwadc_ptr, LWADC_POWER_DOWN, "LWADC_POWER_DOWN");
  print_lwadc_attribute(lwadc_ptr, LWADC_NUMERATOR, "LWADC_NUMERATOR");
  print_lwadc_attribute(lwadc_ptr, LWADC_DENOMINATOR, "LWADC_DENOMINATOR");
  print_lwadc_attribute(lwadc_ptr, LWADC_FORMAT, "LWADC_FORMAT");
  print_lwadc_attribute(lwadc_ptr, LWADC_INPUT_CONVERSION_ENABLE, "LWADC_INPUT_CONVERSION_ENABLE");
}

// The caller holds lwsem, so the lines of two reports never interleave.
void adc_read(const char *task_name) {
  uint32_t percent = 0;
  uint32_t step = 0;
  uint32_t res = 0;
  uint32_t ref = 0;
  uint32_t voltage = 0;

  printf("\tIn %s \n", task_name);

  // The scaled and the raw reading fail independently: a failed percent reading leaves the voltage
  // below intact, since that uses the raw steps.
  if (_lwadc_read(&potentiometer, &percent)) {
    printf("ADC reading(in%%) = %3d  \n", percent);
  } else {
    printf("\t\tADC Read Failed\n");
  }

  const bool raw_ok = _lwadc_read_raw(&potentiometer, &step);
  if (raw_ok) {
    printf("ADC reading - raw(in Steps) = %3d \n", step);
  } else {
    printf("\t\tADC Raw Read Failed\n");
  }

  const bool res_ok = _lwadc_get_attribute(&potentiometer, LWADC_RESOLUTION, &res);
  const bool ref_ok = _lwadc_get_attribute(&potentiometer, LWADC_REFERENCE, &ref);

  // Without a raw reading, a resolution and a reference the voltage has no source: print 0.
  if (raw_ok && res_ok && ref_ok && res != 0) {
    // Multiplying first keeps the fraction: with ref 3300, step 2048 and res 4096 this gives 1650,
    // while step / res first would give 0.
    voltage = (ref * step) / res;
  }
  printf("Actual Voltage(mV) = %5d\n", voltage);

  printf("------- %s ends ----------------------\n\n", task_name);
}

void adc_task(uint32_t initial_data) {
  (void)initial_data;
  uint32_t resolution = 0;
  uint32_t reference = 0;

  printf("\n\n\nADC Test for %s\n", BSP_NAME);

  if (!_lwadc_init(&lwadc1_init)) {
    printf("!!!!!!!!!!!!!ADC Init Failed!!!!!!!!!!!!!!!!!\n");
    // Blocks for good unless another task readies this one; the return keeps it from going on with
    // an ADC that is not set up.
    _task_block();
    return;
  }

  if (!_lwadc_init_input(&potentiometer, BSP_ADC_POTENTIOMETER)) {
    printf("!!!!!!!!!!!!!ADC Input Settings Failed!!!!!!!!!!!!!!!!!\n");
    _task_block();
    return;
  }
  printf("*************ADC Input Settings Success**************\n");

  print_all_lwadc_attributes(&potentiometer);

  // Scale readings to percent of the potentiometer's full scale: numerator 100 and denominator
  // resolution * full scale / reference.
  if (!_lwadc_set_attribute(&potentiometer, LWADC_NUMERATOR, 100)) {
    printf("Error, unable to set attribute.\n");
    return;
  }
  if (!_lwadc_get_attribute(&potentiometer, LWADC_RESOLUTION, &resolution) ||
      !_lwadc_get_attribute(&potentiometer, LWADC_REFERENCE, &reference)) {
    printf("Error, unable to get attribute.\n");
    return;
  }
  // The denominator is the raw step at the potentiometer's full scale. With resolution 4096, full
  // scale 1650 and reference 3300 it is 2048, so a raw 1024 reads as 50 percent.
  if (!_lwadc_set_attribute(&potentiometer, LWADC_DENOMINATOR,
                            (resolution * BSP_ADC_POTENTIOMETER_MAX) / reference)) {
    printf("Error, unable to set attribute.\n");
    return;
  }

  printf("ADC Settings made.....\n\n");
  print_all_lwadc_attributes(&potentiometer);

  for (;;) {
    // The semaphore is released before the delay, so a push-button report can run between two
    // periodic ones.
    _lwsem_wait(&lwsem);
    adc_read("ADC Task");
    _lwsem_post(&lwsem);
    _time_delay(1000);
  }
}

}  // extern "C"
