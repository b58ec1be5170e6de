// The deliverable `main`: the object of the main unit alone defines its own symbols and leaves
// the other units' functions and the platform's operations to the link.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

// Symbol name -> nm type letter ('U' undefined, 'T' text, 'D'/'B'/'R' data ...).
std::map<std::string, char> symbols_of(const std::string &object) {
  const ProgramResult nm = run_program("/usr/bin/nm", {object});
  EXPECT_EQ(nm.exit_code, 0) << nm.err;
  std::map<std::string, char> symbols;
  std::istringstream in(nm.out);
  std::string line;
  while (std::getline(in, line)) {
    // "<address> <type> <name>" or, undefined, "<spaces> U <name>".
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.size() >= 2) symbols[parts.back()] = parts[parts.size() - 2][0];
  }
  return symbols;
}

TEST(MainObject, DefinesItsOwnSymbolsAndLeavesTheRestUndefined) {
  const auto symbols = symbols_of(MAIN_OBJECT);
  ASSERT_FALSE(symbols.empty());

  const char *defined[] = {"main_task",
                           "LED_toggle",
                           "MQX_template_list",
                           "green_led_task_id",
                           "red_led_task_id",
                           "blue_led_task_id",
                           "orange_led_task_id",
                           "adc_task_id",
                           "push_button_task_id",
                           "green_led",
                           "red_led",
                           "blue_led",
                           "orange_led",
                           "lwsem"};
  for (const char *name : defined) {
    const auto it = symbols.find(name);
    ASSERT_NE(it, symbols.end()) << name;
    // Upper case: a global definition.
    EXPECT_TRUE(it->second != 'U' && std::isupper(static_cast<unsigned char>(it->second)))
        << name << " " << it->second;
  }

  const char *undefined[] = {
      "green_led_task",   "red_led_task",      "blue_led_task",     "orange_led_task",     "adc_task",
      "push_button_task", "sw2_lwevent_group", "lwsem_push_button", "_task_create",        "_task_block",
      "_lwsem_create",    "_lwevent_create",   "_io_printf",        "lwgpio_toggle_value", "_time_delay"};
  for (const char *name : undefined) {
    const auto it = symbols.find(name);
    ASSERT_NE(it, symbols.end()) << name << " is not referenced";
    EXPECT_EQ(it->second, 'U') << name;
  }

  // The other units' own functions are not in this object at all.
  for (const char *name :
       {"sw2_isr", "adc_read", "print_all_lwadc_attributes", "SW2_Debounce", "potentiometer"}) {
    const auto it = symbols.find(name);
    EXPECT_TRUE(it == symbols.end() || it->second == 'U') << name;
  }
}

}  // namespace
}  // namespace potlamp::test
