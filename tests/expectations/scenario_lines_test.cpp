// The scenario lines for ramps, flow control, bouncy presses, expectations and the end of the
// run: what each reads into the scenario, and the lines refused with their line number.
#include <gtest/gtest.h>

#include "sim/scenario/scenario.h"

namespace potlamp::sim {
namespace {

// Scenario times are nanosecond counts, so an expected time is written as a number of milliseconds
// times this: 2000 * ms for 2s.
constexpr Nanoseconds ms = kMillisecond;

// For text that must be accepted. The message after EXPECT_TRUE is built only on failure, so
// errors.front() is not reached on an empty list. A failure doesn't stop the caller, which
// therefore asserts the sizes before it indexes.
Scenario parsed(std::string_view text) {
  ParseResult result = parse_scenario(text);
  EXPECT_TRUE(result.ok()) << result.errors.front().line << ": " << result.errors.front().message;
  return result.scenario;
}

TEST(ScenarioLines, ReadStimuliWithTheirTimes) {
  const Scenario s = parsed(
      "1s ramp 0mV 3.3V over 2s\n"
      "4s xoff\n"
      "4.5s xon\n"
      "5s press 600ms bounce 8 seed 42\n"
      "9s end\n");
  // Five lines but four stimuli: the end goes into a field of its own. The assertion stops the
  // test before the indexing below can run past the vector.
  ASSERT_EQ(s.stimuli.size(), 4u);
  // std::get throws when the variant holds another kind, so each of these lookups also checks
  // which kind of stimulus the line became.
  const auto &ramp = std::get<RampStimulus>(s.stimuli[0].action);
  EXPECT_EQ(ramp.from_mv, 0u);
  // Volts and millivolts may be mixed in one ramp; both ends are kept in millivolts, 3.3V as 3300.
  EXPECT_EQ(ramp.to_mv, 3300u);
  EXPECT_EQ(ramp.duration, 2000 * ms);
  // The two flow-control lines become one kind of stimulus and differ only in the byte they carry.
  EXPECT_EQ(std::get<SerialStimulus>(s.stimuli[1].action).byte, kXoff);
  EXPECT_EQ(std::get<SerialStimulus>(s.stimuli[2].action).byte, kXon);
  const auto &press = std::get<PressStimulus>(s.stimuli[3].action);
  EXPECT_EQ(press.bounce, 8u);
  EXPECT_EQ(press.seed, 42u);
  EXPECT_EQ(s.end, 9000 * ms);
  // Lines count from 1, and the end's own line is kept beside its time.
  EXPECT_EQ(s.end_line, 5u);
}

TEST(ScenarioLines, ReadExpectationsWithTheirWindowsAndLines) {
  const Scenario s = parsed(
      "# quoted text keeps blanks, tabs and '#'\n"
      "0s expect line \" green_led_task created!! # not a comment\" within 1s\n"
      "1s expect no line matching \"ADC .*\\(in%\\)\"\n"
      "2s expect led red dark\n"
      "2s expect led blue blinks 840ms +-5% for 4s   # a comment\n"
      "3s expect led green blinks 840ms +-20ms for 1s\n"
      "6s expect quiet for 500ms\n"
      "7s expect line \"\\tIn Push button \"\n");
  ASSERT_EQ(s.expectations.size(), 7u);
  const auto &first = std::get<LineExpectation>(s.expectations[0].what);
  // Inside the quotes the '#' is text; after the closing quote, as on the blue LED's line, it
  // starts a comment.
  EXPECT_EQ(first.text, " green_led_task created!! # not a comment");
  EXPECT_EQ(first.window.from, 0u);
  // The window is kept as two absolute times: 0s plus the 1s of "within".
  EXPECT_EQ(first.window.to, 1000 * ms);
  EXPECT_EQ(s.expectations[0].line, 2u);
  const auto &absent = std::get<LineExpectation>(s.expectations[1].what);
  // "no" and "matching" are read independently: one sets absent, the other selects the kind of
  // match.
  EXPECT_TRUE(absent.absent);
  EXPECT_EQ(absent.match, LineMatch::pattern);
  // Without "within" the window stays open up to the end of the run.
  EXPECT_EQ(absent.window.to, kEndOfRun);
  const auto &led = std::get<LedExpectation>(s.expectations[2].what);
  EXPECT_EQ(led.led, Led::red);
  EXPECT_FALSE(led.lit);
  // A plain lit or dark expectation looks at one instant and has no window.
  EXPECT_EQ(led.at, 2000 * ms);
  const auto &percent = std::get<BlinkExpectation>(s.expectations[3].what);
  EXPECT_EQ(percent.led, Led::blue);
  EXPECT_EQ(percent.period, 840 * ms);
  // A percentage is turned into a time when read: 5% of 840 ms is 42 ms. The green LED's line
  // gives its 20 ms directly.
  EXPECT_EQ(percent.tolerance, 42 * ms);
  // "for 4s" counts from the line's own time, 2s, so the window closes at 6s.
  EXPECT_EQ(percent.window.to, 6000 * ms);
  EXPECT_EQ(std::get<BlinkExpectation>(s.expectations[4].what).tolerance, 20 * ms);
  const auto &quiet = std::get<QuietExpectation>(s.expectations[5].what);
  EXPECT_EQ(quiet.window.from, 6000 * ms);
  EXPECT_EQ(quiet.window.to, 6500 * ms);
  // The C++ literal passes a backslash and a 't' to the parser, which turns the pair into a real
  // tab.
  EXPECT_EQ(std::get<LineExpectation>(s.expectations[6].what).text, "\tIn Push button ");
}

// One scenario that must be refused: line is where its first error is reported, counted from 1,
// and says is a piece of that error's message.
struct Refused {
  const char *name;
  const char *text;
  unsigned line;
  const char *says;
};

class RefusedScenario : public testing::TestWithParam<Refused> {};

TEST_P(RefusedScenario, NamesTheLineAndWhy) {
  const ParseResult result = parse_scenario(GetParam().text);
  // This must stop the test: front() on an empty error list would be undefined behaviour.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.errors.front().line, GetParam().line);
  EXPECT_NE(result.errors.front().message.find(GetParam().says), std::string::npos)
      << result.errors.front().message;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedScenario,
    testing::Values(
        Refused{"ramp_above_3300", "1s ramp 0mV 3301mV over 1s\n", 1, "out of range"},
        Refused{"ramp_raw", "1s ramp raw=0 3300mV over 1s\n", 1, "between voltages"},
        Refused{"ramp_without_over", "1s ramp 0mV 3300mV 1s\n", 1, "missing over"},
        Refused{"ramp_of_no_time", "1s ramp 0mV 3300mV over 0s\n", 1, "ramp duration 0"},
        // A pot set where a ramp starts is inside it, whichever line comes first.
        Refused{"pot_where_a_ramp_starts", "1s pot 5mV\n1s ramp 0mV 1000mV over 1s\n", 2,
                "potentiometer set at 1s while the ramp from 1s to 2s runs (lines 2 and 1)"},
        Refused{"xoff_with_words", "1s xoff now\n", 1, "unexpected 'now'"},
        Refused{"seed_missing", "1s press 1s bounce 3 seed\n", 1, "seed"},
        Refused{"unknown_expectation", "1s expect smoke\n", 1, "unknown expectation 'smoke'"},
        Refused{"unquoted_text", "1s expect line Semaphore\n", 1, "double quotes"},
        Refused{"unterminated_quote", "1s expect line \"Semaphore\n", 1, "missing closing quote"},
        Refused{"bad_regex", "1s expect line matching \"(unclosed\"\n", 1, "bad regular expression"},
        // A pattern whose program would pass its memory bound (RE2's own budget is 8 MB).
        Refused{"pattern_too_large", "1s expect line matching \"\\pL{1000}\"\n", 1,
                "pattern needs more than 1 MB"},
        Refused{"anchor_pattern_too_large", "after line matching \"\\pL{1000}\" pot 1V\n", 1,
                "pattern needs more than 1 MB"},
        Refused{"unknown_led", "1s expect led purple lit\n", 1, "unknown LED 'purple'"},
        Refused{"bad_led_state", "1s expect led red bright\n", 1, "bad LED state 'bright'"},
        Refused{"bad_tolerance", "1s expect led red blinks 840ms 5% for 2s\n", 1, "bad tolerance"},
        Refused{"tolerance_over_100", "1s expect led red blinks 840ms +-101% for 2s\n", 1, "0 to 100"},
        Refused{"quiet_without_for", "1s expect quiet 2s\n", 1, "missing for"},
        Refused{"window_junk", "1s expect line \"x\" within 1s or so\n", 1, "unexpected 'or'"},
        Refused{"second_end", "2s end\n3s end\n", 2, "a second end"},
        Refused{"stimulus_after_end", "2s end\n1s pot 0mV\n3s pot 3300mV\n", 3,
                "after the end of the run at 2s"},
        Refused{"window_past_end", "1s expect quiet for 2s\n2s end\n", 1, "expectation up to 3s"},
        // A stretch that starts at the largest time ends past it.
        Refused{"quiet_from_the_largest_time", "18446744073709551615ns expect quiet for 1ns\n", 1,
                "too long"},
        Refused{"press_inside_press", "1s press 500ms\n1.2s press 100ms\n", 2, "starts before the press"},
        // The release of a long bounce is still bouncing when the next press starts.
        Refused{"press_inside_release_bounce", "1s press 100ms bounce 1000 seed 1\n1.2s press 500ms\n", 2,
                "starts before the press at 1s is released and settled at 2."},
        Refused{"press_backwards_in_file", "3s press 100ms\n1s press 2.5s\n", 2, "press at 3s starts before"},
        Refused{"pot_inside_ramp", "1s ramp 0mV 3300mV over 2s\n2s pot 0mV\n", 2, "while the ramp"},
        Refused{"ramps_overlapping", "5s ramp 0mV 1V over 1s\n1s ramp 0mV 3300mV over 10s\n", 2,
                "while the ramp"},
        Refused{"anchor_without_line", "after \"x\" pot 1V\n", 1, "missing line after after"},
        Refused{"anchor_without_text", "after line\n", 1, "missing text after line"},
        Refused{"anchor_unquoted", "after line Semaphore pot 1V\n", 1, "double quotes"},
        Refused{"anchor_bad_regex", "after line matching \"(\" pot 1V\n", 1, "bad regular expression"},
        Refused{"anchor_bad_delay", "after line \"x\" +soon pot 1V\n", 1, "bad delay after the text"},
        Refused{"anchor_without_step", "after line \"x\" +1s\n", 1, "missing stimulus"},
        Refused{"anchor_with_time", "after line \"x\" 1s pot 1V\n", 1, "unknown stimulus '1s'"},
        Refused{"anchored_end", "after line \"x\" +1s end\n", 1, "an end cannot count from a line"},
        Refused{"anchored_step_malformed", "after line \"x\" press\n", 1, "missing hold time"},
        // The delay and the window count from the anchor; together they may not wrap round.
        Refused{"anchored_window_too_long", "after line \"x\" +18446744073709551000ns expect quiet for 1us\n",
                1, "too long"}),
    [](const testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

// Anchored lines keep their times relative to the anchor, each with its own anchor; they are not
// checked against the end or the other presses, whose times count from reset.
TEST(ScenarioLines, ReadAnchoredStepsWithTheirDelays) {
  const Scenario s = parsed(
      "after line \"ready\" +300ms press 500ms\n"
      "after line containing \"ADC\" expect line \"x\" within 1s\n"
      "1s press 100ms\n"
      "after line matching \"^Sema\" +2s press 100ms\n"
      "3s end\n");
  ASSERT_EQ(s.anchors.size(), 3u);
  EXPECT_EQ(s.anchors[0].text, "ready");
  EXPECT_EQ(s.anchors[1].match, LineMatch::containing);
  EXPECT_EQ(s.anchors[2].match, LineMatch::pattern);
  ASSERT_EQ(s.stimuli.size(), 3u);
  // For an anchored stimulus this is the delay after the anchor's line, not a time since reset.
  EXPECT_EQ(s.stimuli[0].at, 300 * ms);
  EXPECT_EQ(s.stimuli[0].anchor, 0u);
  EXPECT_EQ(s.stimuli[1].anchor, kNoAnchor);
  EXPECT_EQ(s.stimuli[2].anchor, 2u);
  // Each anchored stimulus's line expects its anchor.
  ASSERT_EQ(s.expectations.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<AnchorCame>(s.expectations[0].what));
  EXPECT_EQ(s.expectations[0].line, 1u);
  const auto &line = std::get<LineExpectation>(s.expectations[1].what);
  EXPECT_EQ(s.expectations[1].anchor, 1u);
  // The window is relative to the anchor as well; with no delay given it starts at 0.
  EXPECT_EQ(line.window.from, 0u);
  EXPECT_EQ(line.window.to, 1000 * ms);
  EXPECT_EQ(s.expectations[2].line, 4u);
}

// Every error of a file in one pass, in line order: those of single lines and those that
// depend on others (an overlap, a line after the end), each overlap with both lines.
TEST(ScenarioLines, EveryErrorIsNamedInOnePass) {
  const ParseResult result = parse_scenario(
      "1s press 500ms\n"
      "1.2s press 100ms\n"
      "2s end\n"
      "bogus\n"
      "3s pot 0mV\n"
      "1s ramp 0mV 1V over 1s\n"
      "1.5s pot 2V\n"
      "1.7s pot 3V\n");
  std::vector<unsigned> lines;
  for (const ScenarioError &e : result.errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<unsigned>{2, 4, 5, 7, 8}));
  EXPECT_EQ(result.bad_lines, 5u);
  ASSERT_EQ(result.errors.size(), 5u);
  EXPECT_NE(result.errors[0].message.find("(lines 1 and 2)"), std::string::npos) << result.errors[0].message;
  EXPECT_NE(result.errors[3].message.find("(lines 6 and 7)"), std::string::npos) << result.errors[3].message;
  // Past the first 20 the errors are counted only, whichever kind they are.
  std::string many;
  // Thirty identical presses: the first stands and each of the other 29 overlaps, which is more
  // than the list of errors will hold.
  for (int i = 0; i < 30; ++i) many += "1s press 2s\n";
  const ParseResult crowded = parse_scenario(many);
  EXPECT_EQ(crowded.errors.size(), kMaxReportedErrors);
  EXPECT_EQ(crowded.bad_lines, 29u);
}

// A span's finish is not part of it: a press may start at 1.5s as another is released, a ramp at
// 2s as another stops, and a pot may be set at 3s, where the second ramp stops and the run ends. A
// ramp's start does belong to it, as pot_where_a_ramp_starts shows.
TEST(ScenarioLines, TouchingSpansAreNotOverlaps) {
  // The check is the one inside parsed(); the scenario it returns is not needed.
  parsed(
      "1s press 500ms\n1.5s press 500ms\n1s ramp 0mV 1V over 1s\n2s ramp 1V 0mV over 1s\n3s pot 2V\n3s "
      "end\n");
}

}  // namespace
}  // namespace potlamp::sim
