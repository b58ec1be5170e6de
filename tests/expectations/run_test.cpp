// potlamp with expectations, the firmware running in a child process: exit 0 when all hold, 1
// with a file:line report of each failure, 2 (before anything runs) for a refused scenario.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

struct Outcome {
  ProgramResult result;
  std::string path;  // of the scenario file
};

Outcome run_scenario(const std::string &text, std::vector<std::string> args = {}) {
  TempFile scenario(text);
  args.push_back("--scenario");
  args.push_back(scenario.path());
  return {run_program(POTLAMP_BIN, args), scenario.path()};
}

// The firmware's behaviour that these scenarios rely on: reports once a second (the first at
// about 0.17s), the chase's 840ms blink, a press longer than the 30-sample scan is confirmed.
constexpr const char *kHolds = R"(# every kind of line, all holding
0s expect line " adc_task created!!" within 500ms
0s expect no line matching "failed|ERROR"
0.3s expect led red blinks 840ms +-5% for 2.5s
3.3s xoff
3.35s expect quiet for 1.6s
5s xon
5s expect line "\tIn ADC Task " within 50ms
6s ramp 0mV 3300mV over 2s
7.9s expect line matching "Actual Voltage\(mV\) = +(2[5-9]|3[0-3])[0-9]{2}$" within 1.2s
9s press 600ms bounce 8 seed 42
9s expect line "\tIn Push button " within 1s
10s end
)";

TEST(RunWithExpectations, AllHoldingExitsZeroAndStopsAtTheEnd) {
  const Outcome run = run_scenario(kHolds);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("7 expectations held"), std::string::npos) << run.result.err;
  // `end` bounds the run as --for would: ten seconds, with the XOFF holding one report back,
  // give nine reports and the press's.
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = run.result.out.find("ends ---", at)) != std::string::npos; ++at) ++reports;
  EXPECT_EQ(reports, 10u);
}

TEST(RunWithExpectations, TheSameSeedGivesTheSameRunAndXoffHoldsTheConsole) {
  const Outcome a = run_scenario(kHolds);
  const Outcome b = run_scenario(kHolds);
  EXPECT_EQ(a.result.out, b.result.out);
  // Without the XOFF the quiet window fails: the expectation is not met by accident.
  std::string loud = kHolds;
  loud.replace(loud.find("3.3s xoff"), 9, "# no xoff");
  loud.replace(loud.find("5s xon"), 6, "# no xon");
  const Outcome c = run_scenario(loud);
  EXPECT_EQ(c.result.exit_code, 1);
  EXPECT_NE(c.result.err.find(c.path + ":6: expected: no console output from 3.35s to 4.95s"),
            std::string::npos)
      << c.result.err;
}

TEST(RunWithExpectations, EachFailureIsReportedWithFileLineExpectedAndSeen) {
  const Outcome run = run_scenario(
      "0s expect line \"Semaphore created\" within 1s\n"
      "0s expect line \"Semaphore Created\" within 1s\n"
      "1s expect led green lit\n"
      "1s expect led green dark\n"
      "1.1s expect quiet for 500ms\n"
      "2s end\n");
  EXPECT_EQ(run.result.exit_code, 1);
  const std::string &err = run.result.err;
  const std::string p = run.path;
  EXPECT_NE(err.find(p + ":1: expected: a console line \"Semaphore created\" from 0s to 1s\n" + p +
                     ":1: seen: no such line; "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("the nearest \"Semaphore Created\" at 0.0"), std::string::npos) << err;
  EXPECT_EQ(err.find(p + ":2:"), std::string::npos) << err;
  EXPECT_EQ(err.find(p + ":3:"), std::string::npos) << err;
  EXPECT_NE(err.find(p + ":4: expected: green LED dark at 1s\n" + p + ":4: seen: lit since 0.70"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(p + ":5: seen: output at 1.1"), std::string::npos) << err;
  EXPECT_NE(err.find("3 of 5 expectations failed"), std::string::npos) << err;
  // The console output is still exactly the console's.
  EXPECT_NE(run.result.out.find("Semaphore Created\r\n"), std::string::npos);
  EXPECT_EQ(run.result.out.find("expected"), std::string::npos);
}

TEST(RunWithExpectations, ARefusedScenarioRunsNothing) {
  const Outcome run = run_scenario("1s pot 1V\n2s ramp 0mV 3400mV over 1s\n3s end\n");
  EXPECT_EQ(run.result.exit_code, 2);
  EXPECT_NE(run.result.err.find(run.path + ":2: bad end voltage"), std::string::npos) << run.result.err;
  EXPECT_TRUE(run.result.out.empty());
}

struct LineCase {
  const char *name;
  std::vector<std::string> args;
  int exit_code;
  const char *says;
};

class LineOptions : public testing::TestWithParam<LineCase> {};

TEST_P(LineOptions, DecideTheExitCode) {
  std::vector<std::string> args = {"--for", "1s"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ProgramResult result = run_program(POTLAMP_BIN, args);
  EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.err;
  EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, LineOptions,
    testing::Values(
        LineCase{"expected_line_seen", {"--expect-line", "Semaphore Created"}, 0, "1 expectation held"},
        LineCase{"expected_line_missing",
                 {"--expect-line", "Semaphore created"},
                 1,
                 "--expect-line: seen: no such line"},
        LineCase{"leading_blank_and_dashes",
                 {"--expect-line", " blue_led_task created!!",
                  "--expect-line=------- ADC Task ends ----------------------"},
                 0,
                 "2 expectations held"},
        LineCase{"failing_line_absent", {"--fail-line", "Event Group creation failed!"}, 0, "held"},
        LineCase{"failing_line_seen",
                 {"--fail-line", "Semaphore Created"},
                 1,
                 "--fail-line: seen: \"Semaphore Created\" at 0.0"},
        // The help text before it ends in a tab, which starts this line.
        LineCase{"failing_line_from_a_fault",
                 {"--fail", "_lwevent_create", "--fail-line", "\tEvent Group creation failed!"},
                 1,
                 "--fail-line: expected: no console line \"\\tEvent Group creation failed!\" during the run"},
        // The firmware's lines carry tabs and trailing blanks: a text anywhere in the line, or
        // the line exactly with the scenario escapes.
        LineCase{"text_inside_a_line", {"--expect-text", "In ADC Task"}, 0, "1 expectation held"},
        LineCase{"exact_line_with_escapes",
                 {"--expect-line", "\\tIn ADC Task ", "--expect-line", "\\x09In ADC Task "},
                 0,
                 "2 expectations held"},
        LineCase{"exact_line_stays_exact",
                 {"--expect-line", "In ADC Task"},
                 1,
                 "--expect-line: seen: no such line"},
        LineCase{"failing_text_seen",
                 {"--fail-text", "Task"},
                 1,
                 "--fail-text: expected: no console line containing \"Task\" during the run"},
        LineCase{"failing_text_absent",
                 {"--fail-text", "ERROR", "--fail-match", "fail(ed)?"},
                 0,
                 "2 expectations held"},
        LineCase{"expected_match",
                 {"--expect-match", "Actual Voltage\\(mV\\) = +16[0-9]{2}$"},
                 0,
                 "1 expectation held"},
        LineCase{"failing_match_seen",
                 {"--fail-match", "^ADC Test"},
                 1,
                 "--fail-match: seen: \"ADC Test for TWRK64F120M\" at"},
        LineCase{"bad_expression",
                 {"--expect-match", "("},
                 2,
                 "potlamp: --expect-match: bad regular expression \"(\""}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// Anchored and timed lines in one file, through the program: a press 300 ms after the board
// says its push-button task is up is confirmed; an anchor that never comes fails its line.
TEST(RunWithExpectations, AnchoredStepsCountFromTheirLine) {
  const std::string holds =
      "after line \" push_button_task created!!\" +300ms press 600ms\n"
      "after line \" push_button_task created!!\" +300ms expect line \"\\tIn Push button \" within 1.5s\n"
      "after line matching \"ADC Task ends\" expect no line containing \"failed\" within 2s\n"
      "3s end\n";
  const Outcome run = run_scenario(holds);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("3 expectations held"), std::string::npos) << run.result.err;
  // Without the press the report never comes: the press is what made it.
  std::string unpressed = holds;
  unpressed.replace(0, unpressed.find('\n') + 1, "after line \"no such line\" +300ms press 600ms\n");
  const Outcome missing = run_scenario(unpressed);
  EXPECT_EQ(missing.result.exit_code, 1);
  EXPECT_NE(missing.result.err.find(missing.path +
                                    ":1: expected: a console line \"no such line\" for this line to "
                                    "count from\n" +
                                    missing.path + ":1: seen: no such line in the run, up to 3s"),
            std::string::npos)
      << missing.result.err;
  EXPECT_NE(missing.result.err.find(missing.path + ":2: expected: a console line \"\\tIn Push button \""),
            std::string::npos)
      << missing.result.err;
}

// An anchored press is checked against the others once its anchor gives it a time: one that
// overlaps is not played, and is named with both lines (exit 2, the run ends there).
TEST(RunWithExpectations, AnAnchoredPressThatOverlapsIsNamedWhenItsTimeIsKnown) {
  struct Overlap {
    const char *text;
    const char *says;  // a regular expression: the anchor's time follows the kernel's start
  };
  const std::vector<Overlap> overlaps = {
      {"1s press 2s\nafter line \" push_button_task created!!\" +900ms press 500ms\n",
       ":2: press at 1\\.0"},  // the anchor's line ends at about 0.178 s
      {"after line \" push_button_task created!!\" press 1s\nafter line \" push_button_task created!!\" "
       "+500ms "
       "press 1s\n",
       ":2: press at 0\\.678[0-9]+s starts before the press at 0\\.178[0-9]+s is released and settled at "
       "1\\.178[0-9]+s \\(lines 1 and 2\\)"},
      {"after line \" push_button_task created!!\" ramp 0mV 3300mV over 1h\n"
       "after line \" push_button_task created!!\" +1s pot 1V\n",
       ":2: potentiometer set at 1\\.178[0-9]+s while the ramp from 0\\.178[0-9]+s to 3600\\.178[0-9]+s runs "
       "\\(lines 1 and 2\\)"},
  };
  for (const Overlap &c : overlaps) {
    const Outcome run = run_scenario(c.text, {"--for", "10s"});
    EXPECT_EQ(run.result.exit_code, 2) << c.text << run.result.err;
    EXPECT_TRUE(std::regex_search(run.result.err, std::regex(c.says))) << c.says << "\n" << run.result.err;
  }
}

// An anchored press held to the largest time is never released (the release does not wrap round
// to the instant of the press).
TEST(RunWithExpectations, AnAnchoredHoldToTheEndOfTimeIsNeverReleased) {
  TempFile trace;
  const Outcome run = run_scenario("after line \"Semaphore Created\" press 18446744073709551614ns\n",
                                   {"--for", "3s", "--trace", trace.path()});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  std::ifstream in(trace.path());
  const std::string events((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(events.find("\"event\":\"button\",\"drive\":\"low\",\"cause\":\"press\""), std::string::npos);
  EXPECT_EQ(events.find("\"cause\":\"release\""), std::string::npos);
}

// Piped and unbounded, an anchor that never comes (a typo in its text) ends the run as a timed
// typo does, once nothing else can happen: every other line decided, every stimulus settled.
TEST(RunWithExpectations, AnAnchorThatNeverComesEndsAnUnboundedPipedRun) {
  const Outcome run = run_scenario("0.5s press 600ms\nafter line \"Semaphore Createdd\" expect led red lit\n",
                                   {"--speed", "max"});
  EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
  EXPECT_NE(run.result.err.find("potlamp: nothing left to happen but anchors that never came"),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find(":2: expected: a console line \"Semaphore Createdd\""), std::string::npos)
      << run.result.err;
}

// Piped and unbounded, a run ends once every expectation is decided and every stimulus has
// acted, and says so; one with nothing to decide runs on until stopped.
TEST(RunWithExpectations, AnUnboundedPipedRunEndsOnceEverythingIsDecided) {
  const Outcome run = run_scenario("0.5s press 600ms\n0.5s expect line \"\\tIn Push button \" within 1.5s\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("potlamp: every expectation decided and no stimulus left at 1."),
            std::string::npos)
      << run.result.err;
  const ProgramResult undecidable = run_program(POTLAMP_BIN, {"--fail-line", "never printed"}, 2);
  EXPECT_EQ(undecidable.exit_code, -1) << "ended by the test's time limit";
}

TEST(RunWithExpectations, ForOverridesTheScenarioEnd) {
  const Outcome run = run_scenario("5s end\n", {"--for", "1500ms"});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = run.result.out.find("ends ---", at)) != std::string::npos; ++at) ++reports;
  EXPECT_EQ(reports, 2u);  // at about 0.17s and 1.17s
}

TEST(Examples, EveryExampleScenarioHolds) {
  int examples = 0;
  for (const auto &entry : std::filesystem::directory_iterator(POTLAMP_EXAMPLES)) {
    if (entry.path().extension() != ".scenario") continue;
    ++examples;
    const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", entry.path().string()});
    EXPECT_EQ(result.exit_code, 0) << entry.path() << "\n" << result.err;
  }
  EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace potlamp::test
