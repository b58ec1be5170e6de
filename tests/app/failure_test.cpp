// Every failure the application reports, through the fault plan: the lines it prints and what
// goes on afterwards. Each run presses the button at 1.3 s, between two periodic reports.
#include <gtest/gtest.h>

#include "app/transcript.h"
#include "support/trace.h"

namespace potlamp::test {
namespace {

// Runs the simulated program once per table row with a chosen platform call forced to fail, then
// judges the run only from its console text and LED changes. A row's fail values become
// command-line options, and its expected lines are searched for in the timed output. Its two enums
// and the optional LED name then say which parts of the application must have survived. Every row
// goes through the same checks, so a new failure usually needs only a new row. The failure that
// stops the whole application has its own test at the end, because those checks demand LED
// activity after set-up.
constexpr std::uint64_t kMs = 1'000'000;
// In nanoseconds, like the t_ns stamps it is compared with: 1300 * 1,000,000 = 1,300,000,000. The
// scenario text in the test spells the same instant as "1300ms", so the two must change together.
constexpr std::uint64_t kPressAt = 1300 * kMs;

// go_on asks for at least two finished periodic reports in the run, none for exactly zero. A run
// that manages a single report satisfies neither.
enum class Periodic { go_on, none };
// works means exactly one button report after the press, dead means none at all. A dead button
// still receives the simulated press; the application just must not answer it.
enum class Button { works, dead };

// Rows fill this aggregate by position, so the order of the fields matters. dark_led comes last
// with a default, which lets rows where all LEDs keep working leave it out.
struct FailureCase {
  const char *name;
  std::vector<std::string> fail;    // --fail values
  std::vector<std::string> lines;   // console lines (without "\r\n") that must appear, in this order
  std::vector<std::string> absent;  // console lines that must not appear
  Periodic periodic;
  Button button;
  // Null when no LED is expected to stay dark. Otherwise it is the LED's name as the trace spells
  // it, such as "green".
  const char *dark_led = nullptr;  // an LED that must never change
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct. It has to stay in the same namespace as FailureCase.
void PrintTo(const FailureCase &c, std::ostream *os) {
  *os << c.name;
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, PrintsItsLinesAndTheRestGoesOn) {
  const FailureCase &c = GetParam();
  // 2.5 s leaves room for the reports at about 0.2 s and 1.2 s that go_on needs, and for 1.2 s of
  // running after the press.
  std::vector<std::string> args = {"--for", "2500ms"};
  // Each value gets its own --fail option, so a row may combine several failures, although the
  // rows below give one each.
  for (const auto &f : c.fail) {
    args.push_back("--fail");
    args.push_back(f);
  }
  // The press lasts from 1300 to 1900 ms. Debouncing confirms a press at its 30th sample, roughly
  // 435 ms after the edge, so at about 1735 ms: still held, and well before the run ends. A much
  // shorter press would make every works row fail.
  const PotlampRun run = run_potlamp(args, "1300ms press 600ms\n");
  // A failure that the application reports on its console does not change the exit status, so
  // anything but 0 means the run itself went wrong and its output is not worth checking.
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  const auto lines = run.lines();

  // One cursor moves forward through the output for all expected lines, so other lines may lie
  // between them but their order is fixed. In scaled_read, "\tIn ADC Task " is listed twice: the
  // first matches the report printed before " adc_task created!!", and the second can only match a
  // report after that line.
  std::size_t next = 0;
  for (const std::string &expected : c.lines) {
    while (next < lines.size() && lines[next].text != expected) ++next;
    // Has to be fatal: once the cursor has reached the end, every later expected line would fail
    // as well and bury the one that is really missing.
    ASSERT_LT(next, lines.size()) << "missing, or out of order: \"" << expected << "\"\n" << run.program.out;
    // Steps past the matched line so that it cannot also satisfy the next entry; two equal entries
    // in a row need two lines in the output.
    ++next;
  }
  // Unlike the expected lines, these are looked for in the whole run, whatever their position.
  // They are mostly the success messages that the failed call should have suppressed.
  for (const std::string &unexpected : c.absent) EXPECT_EQ(run.count_lines(unexpected), 0) << unexpected;

  // Counts closing lines, so a report that was started but not finished does not count. The
  // button's report ends with a different line and is not included.
  const int periodic = run.count_lines("------- ADC Task ends ----------------------");
  if (c.periodic == Periodic::go_on) {
    EXPECT_GE(periodic, 2);
  } else {
    EXPECT_EQ(periodic, 0);
  }

  // Counted by hand rather than with count_lines because the time matters too: a report at or
  // before the press would be a false trigger even if the total were right.
  int button_reports = 0;
  for (const auto &line : lines) {
    if (line.text == "\tIn Push button ") {
      EXPECT_GT(line.t_ns, kPressAt);
      ++button_reports;
    }
  }
  EXPECT_EQ(button_reports, c.button == Button::works ? 1 : 0);

  // The chase goes on after set-up, except for the LED that was never set up.
  int late_changes = 0;
  // The dark LED is checked over the whole run, so it must also stay unchanged when the confirmed
  // press toggles the LEDs together. Only changes later than 1 s count towards late_changes, which
  // keeps the activity of set-up out of the total.
  for (const auto &led : run.leds()) {
    if (c.dark_led != nullptr) {
      EXPECT_NE(led.led, c.dark_led);
    }
    late_changes += led.t_ns > 1000 * kMs ? 1 : 0;
  }
  EXPECT_GT(late_changes, 0);
}

// The six lines of a set-up in which every task is created, in creation order: orange comes before
// blue. The _task_create@1 to @6 rows rely on the same order.
const std::vector<std::string> kAfterSemaphores = {
    " green_led_task created!!", " red_led_task created!!", " orange_led_task created!!",
    " blue_led_task created!!",  " adc_task created!!",     " push_button_task created!!"};

// Takes its first list by value and extends that copy; the second is only read, since several rows
// share it. For button_semaphore, two lines of its own followed by the six above give eight lines
// to be found in that order.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string> &rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The button's report when the ADC was never set up: the press is still answered, but both reads
// fail and the voltage prints as 0. Used where the ADC task is not created or its initialisation
// fails. Rows that fail later in the ADC set-up still expect real readings.
const std::vector<std::string> kFailedReadsReport = {"\tIn Push button ", "\t\tADC Read Failed",
                                                     "\t\tADC Raw Read Failed", "Actual Voltage(mV) =     0",
                                                     "------- Push button ends ----------------------"};

// The number after @ picks which call of that function fails, so _task_create@2 is the red LED's
// task and lwgpio_init@5 the button's pin. Adding, removing or reordering such calls in the
// application shifts these numbers, most easily the 11, 12 and 23 of _lwadc_get_attribute. The
// _lwsem_create rows without @ fail the first call only, as they expect the second semaphore to be
// created. Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, Failure,
    testing::Values(
        FailureCase{"report_semaphore_in_user_mode",
                    {"_lwsem_create=0x1F"},
                    then({"\tEvent Group created!", "_lwsem_create ERROR: Access Rights. U R in User Mode",
                          "Semaphore lwsem_debounce Created"},
                         kAfterSemaphores),
                    {"Semaphore Created"},
                    Periodic::go_on,
                    Button::works},
        FailureCase{"report_semaphore_already_initialised",
                    {"_lwsem_create=0x410"},
                    then({"_lwsem_create ERROR: This semaphore is already initialized",
                          "Semaphore lwsem_debounce Created"},
                         kAfterSemaphores),
                    {"Semaphore Created"},
                    Periodic::go_on,
                    Button::works},
        FailureCase{"report_semaphore_other_code",
                    {"_lwsem_create=0x5"},
                    then({"_lwsem_create ERROR: Default case.", "Semaphore lwsem_debounce Created"},
                         kAfterSemaphores),
                    {"Semaphore Created"},
                    Periodic::go_on,
                    Button::works},
        FailureCase{"button_semaphore",
                    {"_lwsem_create@2=0x410"},
                    then({"Semaphore Created", "_lwsem_create ERROR: lwsem_push_button"}, kAfterSemaphores),
                    {"Semaphore lwsem_debounce Created"},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{"create_green",
                    {"_task_create@1"},
                    {"Could not create green_led_task", "Red LED initialized", " red_led_task created!!",
                     " push_button_task created!!"},
                    {"Green LED initialized", " green_led_task created!!"},
                    Periodic::go_on,
                    Button::works,
                    "green"},
        FailureCase{
            "create_red",
            {"_task_create@2"},
            {" green_led_task created!!", "Could not create red_led_task", " orange_led_task created!!"},
            {"Red LED initialized"},
            Periodic::go_on,
            Button::works,
            "red"},
        FailureCase{
            "create_orange",
            {"_task_create@3"},
            {" red_led_task created!!", "Could not create orange_led_task", " blue_led_task created!!"},
            {"Orange LED initialized"},
            Periodic::go_on,
            Button::works,
            "orange"},
        FailureCase{"create_blue",
                    {"_task_create@4"},
                    {" orange_led_task created!!", "Could not create blue_led_task", " adc_task created!!"},
                    {"Blue LED initialized"},
                    Periodic::go_on,
                    Button::works,
                    "blue"},
        FailureCase{
            "create_adc",
            {"_task_create@5"},
            then({" blue_led_task created!!", "Could not create adc_task", " push_button_task created!!"},
                 kFailedReadsReport),
            {"ADC Test for TWRK64F120M"},
            Periodic::none,
            Button::works},
        FailureCase{"create_push_button",
                    {"_task_create@6"},
                    {" adc_task created!!", "Could not create Push Button Tasks."},
                    {"Initialized GPIO as input."},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{
            "green_pin",
            {"lwgpio_init@1"},
            {"Initializing LED1 GPIO as output failed.", " green_led_task created!!", "Red LED initialized"},
            {"Green LED initialized"},
            Periodic::go_on,
            Button::works,
            "green"},
        FailureCase{"red_pin",
                    {"lwgpio_init@2"},
                    {"Initializing RED LED GPIO as output failed.", " red_led_task created!!"},
                    {"Red LED initialized"},
                    Periodic::go_on,
                    Button::works,
                    "red"},
        FailureCase{"orange_pin",
                    {"lwgpio_init@3"},
                    {"Initializing ORANGE LED GPIO as output failed.", " orange_led_task created!!"},
                    {"Orange LED initialized"},
                    Periodic::go_on,
                    Button::works,
                    "orange"},
        FailureCase{"blue_pin",
                    {"lwgpio_init@4"},
                    {"Initializing BLUE LED GPIO as output failed.", " blue_led_task created!!"},
                    {"Blue LED initialized"},
                    Periodic::go_on,
                    Button::works,
                    "blue"},
        FailureCase{"button_pin",
                    {"lwgpio_init@5"},
                    {" adc_task created!!", "Initializing button GPIO as input failed.",
                     " push_button_task created!!"},
                    {"Initialized GPIO as input."},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{"button_pull_up",
                    {"lwgpio_set_attribute"},
                    {"Initialized GPIO as input.", "Enabling button GPIO pull-up failed.",
                     " push_button_task created!!"},
                    {},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{"button_interrupt_mode",
                    {"lwgpio_int_init"},
                    {"Initialized GPIO as input.", "Initializing button GPIO for interrupt failed.",
                     " push_button_task created!!"},
                    {},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{"button_handler",
                    {"_int_install_isr"},
                    {"Initialized GPIO as input.",
                     "Install interrupt handler to interrupt vector table of MQX kernel failed.",
                     " push_button_task created!!"},
                    {},
                    Periodic::go_on,
                    Button::dead},
        FailureCase{"adc_init",
                    {"_lwadc_init"},
                    then({"ADC Test for TWRK64F120M", "!!!!!!!!!!!!!ADC Init Failed!!!!!!!!!!!!!!!!!",
                          " adc_task created!!"},
                         kFailedReadsReport),
                    {"*************ADC Input Settings Success**************",
                     "LWADC_RESOLUTION               = 0x00010000 (65536)"},
                    Periodic::none,
                    Button::works},
        FailureCase{"adc_input",
                    {"_lwadc_init_input"},
                    then({"ADC Test for TWRK64F120M",
                          "!!!!!!!!!!!!!ADC Input Settings Failed!!!!!!!!!!!!!!!!!", " adc_task created!!"},
                         kFailedReadsReport),
                    {"*************ADC Input Settings Success**************",
                     "LWADC_RESOLUTION               = 0x00010000 (65536)"},
                    Periodic::none,
                    Button::works},
        // Without the percent scaling the handle keeps its default millivolt scaling.
        FailureCase{"set_numerator",
                    {"_lwadc_set_attribute@1"},
                    {"LWADC_INPUT_CONVERSION_ENABLE  = 0x00000000 (0)", "Error, unable to set attribute.",
                     " adc_task created!!", "\tIn Push button ", "ADC reading(in%) = 1650  "},
                    {"ADC Settings made....."},
                    Periodic::none,
                    Button::works},
        FailureCase{"get_resolution",
                    {"_lwadc_get_attribute@11"},
                    {"Error, unable to get attribute.", " adc_task created!!", "\tIn Push button ",
                     "ADC reading(in%) =  50  ", "Actual Voltage(mV) =  1650"},
                    {"ADC Settings made....."},
                    Periodic::none,
                    Button::works},
        FailureCase{"get_reference",
                    {"_lwadc_get_attribute@12"},
                    {"Error, unable to get attribute.", " adc_task created!!", "\tIn Push button ",
                     "ADC reading(in%) =  50  "},
                    {"ADC Settings made....."},
                    Periodic::none,
                    Button::works},
        FailureCase{"set_denominator",
                    {"_lwadc_set_attribute@2"},
                    {"Error, unable to set attribute.", " adc_task created!!", "\tIn Push button ",
                     "ADC reading(in%) =  50  "},
                    {"ADC Settings made....."},
                    Periodic::none,
                    Button::works},
        FailureCase{"scaled_read",
                    {"_lwadc_read@1"},
                    {"\tIn ADC Task ", "\t\tADC Read Failed", "ADC reading - raw(in Steps) = 32768 ",
                     "Actual Voltage(mV) =  1650", " adc_task created!!", "\tIn ADC Task ",
                     "ADC reading(in%) =  50  "},
                    {},
                    Periodic::go_on,
                    Button::works},
        FailureCase{"raw_read",
                    {"_lwadc_read_raw@1"},
                    {"\tIn ADC Task ", "ADC reading(in%) =  50  ", "\t\tADC Raw Read Failed",
                     "Actual Voltage(mV) =     0", " adc_task created!!", "Actual Voltage(mV) =  1650"},
                    {},
                    Periodic::go_on,
                    Button::works},
        FailureCase{"report_resolution_read",
                    {"_lwadc_get_attribute@23"},
                    {"\tIn ADC Task ", "ADC reading - raw(in Steps) = 32768 ", "Actual Voltage(mV) =     0",
                     " adc_task created!!", "Actual Voltage(mV) =  1650"},
                    {},
                    Periodic::go_on,
                    Button::works}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Compares the complete output instead of searching it, so a single extra line after the message
// fails the test. The press at 1300 ms is there to show that even input brings no reaction, and
// the LED trace must be empty from start to end.
TEST(Failure, EventGroupFailureEndsEverything) {
  const PotlampRun run = run_potlamp({"--for", "2s", "--fail", "_lwevent_create"}, "1300ms press 600ms\n");
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  EXPECT_EQ(run.program.out, kBanner + kHelp + "Event Group creation failed!\r\n");
  EXPECT_TRUE(run.leds().empty());
}

}  // namespace
}  // namespace potlamp::test
