// The console texts of a default start-up, as the UART sends them ("\r\n" line ends).
#pragma once

#include <string>

namespace potlamp::test {

// Three empty lines come before the title. kStartup begins with this text, so these line ends
// count in the exact comparison.
inline const std::string kBanner =
    "\r\n\r\n\r\n/************************** Main Task! ******************************/\r\n";

// The text ends in a tab with no line end, so whatever is printed next continues on that line: in
// kStartup it reads "\tEvent Group created!".
inline const std::string kHelp =
    "Main task creates 5 tasks: \r\n"
    "\t4 LED tasks initialize LED then go into a loop to print debug\r\n"
    "\ttext on serial terminal. After creating these tasks, main task\r\n"
    "\tcreates a timer which is used when Push button is pressed.\r\n"
    "\tWhen SW2 is pressed, an External Interrupt is enabled. The ISR\r\n"
    "\twaits for the debounce and then toggles the LEDs.\r\n"
    "\t";

// Each value stands in hexadecimal and again in decimal, so both must change together: 0x00000ce4
// is 3300. Numerator over denominator fits millivolts: 32768 * 3300 / 65536 = 1650.
inline const std::string kFirstListing =
    "LWADC_RESOLUTION               = 0x00010000 (65536)\r\n"
    "LWADC_REFERENCE                = 0x00000ce4 (3300)\r\n"
    "LWADC_FREQUENCY                = 0x007a1200 (8000000)\r\n"
    "LWADC_DIVIDER                  = 0x00000001 (1)\r\n"
    "LWADC_DIFFERENTIAL             = 0x00000000 (0)\r\n"
    "LWADC_POWER_DOWN               = 0x00000001 (1)\r\n"
    "LWADC_NUMERATOR                = 0x00000ce4 (3300)\r\n"
    "LWADC_DENOMINATOR              = 0x00010000 (65536)\r\n"
    "LWADC_FORMAT                   = 0x00000000 (0)\r\n"
    "LWADC_INPUT_CONVERSION_ENABLE  = 0x00000000 (0)\r\n";

// Differs from kFirstListing only in LWADC_NUMERATOR, 100 instead of 3300, which fits a reading in
// percent: 32768 * 100 / 65536 = 50.
inline const std::string kSecondListing =
    "LWADC_RESOLUTION               = 0x00010000 (65536)\r\n"
    "LWADC_REFERENCE                = 0x00000ce4 (3300)\r\n"
    "LWADC_FREQUENCY                = 0x007a1200 (8000000)\r\n"
    "LWADC_DIVIDER                  = 0x00000001 (1)\r\n"
    "LWADC_DIFFERENTIAL             = 0x00000000 (0)\r\n"
    "LWADC_POWER_DOWN               = 0x00000001 (1)\r\n"
    "LWADC_NUMERATOR                = 0x00000064 (100)\r\n"
    "LWADC_DENOMINATOR              = 0x00010000 (65536)\r\n"
    "LWADC_FORMAT                   = 0x00000000 (0)\r\n"
    "LWADC_INPUT_CONVERSION_ENABLE  = 0x00000000 (0)\r\n";

// A measurement report at the default 1650 mV (raw 32768).
inline std::string report(const std::string &label) {
  // The label goes into both the opening and the closing line; the figures are fixed, so the text
  // fits no other input voltage. The space before the first line end is part of the expected
  // output.
  return "\tIn " + label +
         " \r\n"
         "ADC reading(in%) =  50  \r\n"
         "ADC reading - raw(in Steps) = 32768 \r\n"
         "Actual Voltage(mV) =  1650\r\n"
         "------- " +
         label + " ends ----------------------\r\n\r\n";
}

// Joined from the strings above when the program starts, so it must stay below them: they are
// initialized in order of definition. It holds a single report, which comes before the adc_task
// line, so a run compared with it must end before the second report. The LED lines follow creation
// order: green, red, orange, blue.
inline const std::string kStartup = kBanner + kHelp +
                                    "Event Group created!\r\n"
                                    "Semaphore Created\r\n"
                                    "Semaphore lwsem_debounce Created\r\n"
                                    "Green LED initialized\r\n"
                                    " green_led_task created!!\r\n"
                                    "Red LED initialized\r\n"
                                    " red_led_task created!!\r\n"
                                    "Orange LED initialized\r\n"
                                    " orange_led_task created!!\r\n"
                                    "Blue LED initialized\r\n"
                                    " blue_led_task created!!\r\n"
                                    "\r\n\r\n\r\nADC Test for TWRK64F120M\r\n"
                                    "*************ADC Input Settings Success**************\r\n" +
                                    kFirstListing + "ADC Settings made.....\r\n\r\n" + kSecondListing +
                                    report("ADC Task") +
                                    " adc_task created!!\r\n"
                                    "Initialized GPIO as input.\r\n"
                                    " push_button_task created!!\r\n";

}  // namespace potlamp::test
