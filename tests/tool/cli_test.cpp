// potlamp's command line, run as a child process: bad input exits 2 naming what was wrong; good
// runs write exactly the console bytes to standard output and a well-formed trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "support/trace.h"

namespace potlamp::test {
namespace {

// Runs the potlamp program as a child process and judges it by its exit code, its two output
// streams and the files it writes. Rows of a table feed one parameterised test, which turns a row
// into an argument list, writes the row's scenario to a temporary file when it has one, and looks
// for the row's message on standard error. The tests after it build scenarios in temporary files
// and start the program through run_program, or through run_potlamp when they also need the parsed
// trace. The Ctrl-C test forks by itself instead, because it needs the process id to send a signal
// during the run. The tests share no changing state, so they can run in any order.
struct BadCall {
  const char *name;
  std::vector<std::string> args;
  std::string says;                // part of the message on standard error
  const char *scenario = nullptr;  // scenario file contents; "FILE" in `says` stands for its path
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// BadCall. Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const BadCall &c, std::ostream *os) {
  *os << c.name;
}

// Carries no state of its own; it ties the parameter type BadCall to the test and to the table
// that instantiates it.
class BadCommandLine : public testing::TestWithParam<BadCall> {};

// The text before the x's is 16 bytes and the closing quote is one more, so the line is 16 + 70000
// + 1 = 70017 bytes without its newline, the number the last row of the table expects. The table
// keeps a bare pointer into this string, which stays valid because the string lives as long as the
// program.
const std::string kOverlongLine = "0s expect line \"" + std::string(70000, 'x') + "\"\n";

// The message is matched as a substring, so a row may give the whole text or just the part that
// matters. The other checks are the same for all rows: exit code 2, nothing on standard output, no
// escape byte on standard error and no trace file left behind.
TEST_P(BadCommandLine, ExitsTwoNamingTheOptionOrLine) {
  const BadCall &c = GetParam();
  // Nothing runs half-configured: a trace asked for as well is never even created.
  char trace_dir[] = "/tmp/potlamp_bad_call_XXXXXX";
  // mkdtemp replaces the X's in place, so the name has to be a writable array. The test stops here
  // on failure because the paths below are built from the result.
  ASSERT_NE(mkdtemp(trace_dir), nullptr);
  const std::string trace = std::string(trace_dir) + "/trace.jsonl";
  // Rows whose message starts with "--trace" bring a --trace of their own, so the test adds none
  // to them. The --trace-events row is not among them: its message starts with "unknown kind", and
  // it gets the extra trace like the rest.
  const bool about_trace = c.says.starts_with("--trace");
  std::vector<std::string> args;
  // The trace option goes in front of the row's arguments. In the row that ends in a bare --for,
  // nothing may follow it, or the option would no longer be last and without a value.
  if (!about_trace) args = {"--trace", trace};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // A std::string cannot be built from a null pointer, so a row without a scenario gets an empty
  // file that is never passed on. Null and "" differ below: null adds no --scenario, while ""
  // passes a file that is really empty.
  TempFile scenario(c.scenario == nullptr ? "" : c.scenario);
  std::string says = c.says;
  if (c.scenario != nullptr) {
    args.push_back("--scenario");
    args.push_back(scenario.path());
    // The path is known only at run time, so the four letters are swapped for it here: "FILE:3:
    // bad pin level" becomes the path followed by ":3: bad pin level". Only the first FILE is
    // replaced.
    if (const auto at = says.find("FILE"); at != std::string::npos) says.replace(at, 4, scenario.path());
  }
  const ProgramResult result = run_program(POTLAMP_BIN, args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
  // The console goes to standard output, so any byte here would mean the board had started before
  // the call was refused.
  EXPECT_TRUE(result.out.empty()) << result.out;
  // Rows that put an escape byte in a value expect it back as the four characters \x1b; the raw
  // byte must not appear in any row.
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "a control character reached the terminal";
  for (const char *theirs : {"At Most", " required ", "not expected"})
    EXPECT_EQ(result.err.find(theirs), std::string::npos) << "CLI11's own words: " << result.err;
  // The folder must still be there, otherwise the next check would pass merely because the path
  // leads nowhere.
  EXPECT_NE(access(trace_dir, F_OK), -1);
  EXPECT_EQ(access(trace.c_str(), F_OK), -1) << "the trace was created by a call that failed";
  // rmdir removes only an empty folder, so a trace that was created against expectation has to go
  // first. When there is none, remove fails and nothing depends on it.
  std::remove(trace.c_str());
  rmdir(trace_dir);
}

// The first field becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores. A row with three fields leaves the scenario null. The rows on the
// largest time sit just under 2^64 ns: 18446744073709551000 leaves 616 ns, so adding a start at
// 1s, or a tolerance of 1000ns, goes past the end and must be refused instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Calls, BadCommandLine,
    testing::Values(
        // CLI11's own errors, in potlamp's words.
        BadCall{"unknown_option", {"--bogus"}, "potlamp: unknown option '--bogus'"},
        BadCall{"stray_argument", {"--for", "1s", "extra"}, "potlamp: unexpected argument 'extra'"},
        BadCall{"for_without_value", {"--for"}, "potlamp: --for: needs a value, DURATION"},
        BadCall{"for_twice", {"--for", "1s", "--for", "2s"}, "potlamp: --for: given more than once"},
        BadCall{"for_without_unit", {"--for", "5"}, "--for: duration '5' has no unit"},
        BadCall{"for_unknown_unit", {"--for", "5parsec"}, "--for: unknown unit 'parsec'"},
        BadCall{"for_negative", {"--for", "-1s"}, "--for"},
        BadCall{"for_below_a_nanosecond", {"--for", "1.5ns"}, "--for"},
        BadCall{"for_past_the_largest_time",
                {"--for", "18446744073709551616ns"},
                "--for: bad duration '18446744073709551616ns', expected a whole number of nanoseconds below "
                "2^64"},
        // A control byte in a bad value is shown escaped, never sent to the terminal.
        BadCall{
            "speed_with_control_bytes", {"--speed", "fa\x1b[31mst"}, "--speed: bad speed 'fa\\x1b[31mst'"},
        BadCall{"trace_events_with_control_bytes",
                {"--for", "1s", "--trace-events", "x\x1b[2Jy"},
                "unknown kind \"x\\x1b[2Jy\""},
        BadCall{"pot_too_high", {"--pot", "4000mV"}, "--pot: voltage '4000mV' out of range"},
        BadCall{"pot_raw_too_high", {"--pot", "raw=65536"}, "--pot: bad converter code"},
        BadCall{"pot_without_unit", {"--pot", "1.65"}, "--pot: bad voltage"},
        BadCall{"pot_below_a_millivolt",
                {"--pot", "1.6505V"},
                "--pot: voltage '1.6505V' is not a whole number of millivolts"},
        BadCall{"fail_unknown_operation",
                {"--fail", "_lwsem_destroy"},
                "--fail: unknown operation '_lwsem_destroy'"},
        BadCall{"fail_lists_known_operations", {"--fail", "nope"}, "_lwsem_create, _task_create"},
        BadCall{"fail_call_zero", {"--fail", "_lwsem_create@0"}, "--fail: bad call number"},
        BadCall{"fail_bad_value", {"--fail", "_lwsem_create=zz"}, "--fail: bad value"},
        BadCall{"fail_success_as_a_failure",
                {"--for", "1s", "--fail", "_lwevent_create@1=0"},
                "--fail: '_lwevent_create@1=0' would report success (MQX_OK)"},
        // A value the operation cannot return would be ignored without a word.
        BadCall{"fail_value_for_a_boolean_operation",
                {"--for", "1s", "--fail", "_lwadc_read=5"},
                "--fail: '_lwadc_read' returns no code, so '=5' cannot be chosen"},
        BadCall{"scenario_missing",
                {"--scenario", "/nonexistent/scenario.txt"},
                "--scenario: cannot read '/nonexistent/scenario.txt': No such file or directory"},
        BadCall{"scenario_directory",
                {"--for", "1s", "--scenario", "/tmp"},
                "--scenario: cannot read '/tmp': Is a directory"},
        BadCall{"scenario_empty", {"--for", "1s"}, "--scenario: 'FILE' is empty", ""},
        BadCall{"scenario_blank_lines_only", {"--for", "1s"}, "--scenario: 'FILE' is empty", "\n  \n\t\n"},
        BadCall{"scenario_comments_only",
                {"--for", "1s"},
                "--scenario: 'FILE' holds only comments",
                "# a plan\n\n   # for later\n"},
        BadCall{"trace_unwritable", {"--for", "1s", "--trace", "/nonexistent/dir/trace.jsonl"}, "--trace"},
        BadCall{"scenario_unknown_stimulus",
                {"--for", "1s"},
                "FILE:1: unknown stimulus 'prss'",
                "1s prss 10ms\n"},
        BadCall{"scenario_line_number_counts_comments",
                {"--for", "1s"},
                "FILE:3: bad pin level 'sideways'",
                "# comment\n\n1s pin sideways\n"},
        BadCall{"scenario_bad_time", {"--for", "1s"}, "FILE:2: bad time", "1s pin low\nlater pin high\n"},
        BadCall{"scenario_bad_voltage", {"--for", "1s"}, "FILE:1: voltage '5V' out of range", "1s pot 5V\n"},
        BadCall{
            "scenario_extra_words", {"--for", "1s"}, "FILE:1: unexpected 'twice'", "1s press 10ms twice\n"},
        BadCall{"trace_and_vcd_one_file",
                {"--for", "1s", "--trace", "/tmp/potlamp_one.out", "--vcd", "/tmp/potlamp_one.out"},
                "--trace and --vcd name the same file '/tmp/potlamp_one.out'"},
        BadCall{"vcd_unwritable", {"--for", "1s", "--vcd", "/nonexistent/dir/run.vcd"}, "--vcd"},
        BadCall{"scenario_binary",
                {"--for", "1s"},
                "FILE:1: bad time at the start of the line: bad duration '\\x01\\xfe\\xff'",
                "\x01\xfe\xff 1s\n"},
        BadCall{"scenario_escape_sequence_shown_escaped",
                {"--for", "1s"},
                "FILE:2: bad voltage '1V\\x1b[2J'",
                "1s pot 1V\n2s pot 1V\x1b[2J\n"},
        BadCall{"scenario_time_beyond_2_64_ns",
                {"--for", "1s"},
                "FILE:1: bad time",
                "99999999999999999999s pot 1V\n"},
        BadCall{"scenario_regex_count_too_large",
                {"--for", "1s"},
                "FILE:1: bad regular expression \"a{1001}\": invalid repetition size",
                "0s expect no line matching \"a{1001}\"\n"},
        BadCall{"scenario_regex_byte_shown_escaped",
                {"--for", "1s"},
                "FILE:1: bad regular expression \"\\xff\": invalid UTF-8",
                "0s expect line matching \"\xff\"\n"},
        BadCall{"scenario_unknown_expectation",
                {"--for", "1s"},
                "FILE:1: unknown expectation",
                "0s expect miracle\n"},
        BadCall{"scenario_release_beyond_the_largest_time",
                {"--for", "3s"},
                "FILE:1: hold time too long",
                "1s press 18446744073709551000ns\n"},
        BadCall{"scenario_ramp_beyond_the_largest_time",
                {"--for", "3s"},
                "FILE:1: ramp too long",
                "1s ramp 0mV 3300mV over 18446744073709551000ns\n"},
        // The bounce after the release would wrap round to the first second.
        BadCall{"scenario_bounce_beyond_the_largest_time",
                {"--for", "3s"},
                "FILE:1: press too long",
                "18446744073709000000ns press 1ns bounce 1000\n"},
        BadCall{"scenario_blink_tolerance_beyond_the_largest_time",
                {"--for", "3s"},
                "FILE:1: tolerance too large",
                "0s expect led red blinks 18446744073709551000ns +-1000ns for 1s\n"},
        BadCall{"scenario_larger_than_the_limit",
                {"--for", "1s", "--scenario", "/dev/zero"},
                "--scenario: cannot read '/dev/zero': larger than the limit of 8192 KiB"},
        BadCall{"scenario_line_too_long",
                {"--for", "1s"},
                "FILE:1: line of 70017 bytes, expected at most 65536",
                kOverlongLine.c_str()}),
    [](const testing::TestParamInfo<BadCall> &info) { return std::string(info.param.name); });

// Without --for the program runs paced until stopped: a bad call that is wrongly accepted must
// fail its test, not hang the suite.
TEST(CommandLine, AnUnboundedRunIsStoppedAtTheTestsTimeLimit) {
  // Taken before the child starts, so the bound below covers the start, the limit and the stop
  // together.
  const auto start = std::chrono::steady_clock::now();
  // No arguments at all means no --for; the last argument is the time limit, which is what ends
  // this run.
  const ProgramResult result = run_program(POTLAMP_BIN, {}, 1);
  // A process that exits by itself reports 0 to 255, so -1 cannot be mistaken for potlamp's own
  // exit code.
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // What the child wrote before it was stopped must still be returned, so that a failing test can
  // show it.
  EXPECT_NE(result.out.find(" push_button_task created!!"), std::string::npos) << result.out;
}

// A file that opens but cannot take the data (a full disk) shows only as the run goes: the run
// ends with exit 2 and says which file, as for one that cannot be opened.
TEST(CommandLine, AnOutputFileThatCannotBeWrittenEndsTheRunWithExitTwo) {
  // On Linux this device opens for writing like a file, but writes to it fail as on a full disk.
  // Systems without it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::string option : {"--trace", "--vcd"}) {
    const ProgramResult result = run_program(POTLAMP_BIN, {"--for", "1s", option, "/dev/full"});
    EXPECT_EQ(result.exit_code, 2) << option;
    EXPECT_NE(result.err.find("potlamp: " + option + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("/dev/full"), std::string::npos) << result.err;
  }
}

// Every bad line is named, up to twenty, and the rest counted; a byte-order mark is no bad line.
TEST(CommandLine, EveryBadLineOfAScenarioIsReported) {
  std::string text = "\xEF\xBB\xBF# written by an editor that marks its UTF-8\n";
  for (int i = 0; i < 25; ++i) text += "1s pin low\n" + std::to_string(i) + "s prss 10ms\n";
  TempFile scenario(text);
  const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", scenario.path()});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.find(":1:"), std::string::npos) << result.err;
  for (int i = 0; i < 20; ++i) {
    const std::string named = scenario.path() + ":" + std::to_string(3 + 2 * i) + ": unknown stimulus 'prss'";
    EXPECT_NE(result.err.find(named), std::string::npos) << named << "\n" << result.err;
  }
  EXPECT_EQ(result.err.find(":43:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("potlamp: --scenario: 5 more bad lines in '" + scenario.path() + "' not shown"),
            std::string::npos)
      << result.err;
  // Here the mark precedes a real statement, whose time must still be read. The literal is split
  // because a hex escape takes every hex digit that follows, and "\xBF0" would swallow the 0 of
  // "0s".
  TempFile marked(
      "\xEF\xBB\xBF"
      "0s expect line \"Semaphore Created\"\n1s end\n");
  EXPECT_EQ(run_program(POTLAMP_BIN, {"--scenario", marked.path()}).exit_code, 0);
}

// A pot set at the very instant a ramp ends wins over the ramp's last step, whichever line of
// the file comes first (5 mV reads as 4 mV: one step of the converter below).
TEST(CommandLine, APotSetWhereARampEndsWinsInEitherLineOrder) {
  // The ramp starts at 3s and lasts 1s, so its last step to 1000 mV falls on the same 4s as this
  // line. If that step won, the reading would stay near 1000 and the expectation would fail.
  const std::string pot = "4s pot 5mV\n";
  const std::string ramp = "3s ramp 0mV 1000mV over 1s\n";
  // The expectation opens at 4.3s, after the tie is settled, and closes at 5.3s, before the end of
  // the run at 5.5s.
  const std::string rest = "4.3s expect line \"Actual Voltage(mV) =     4\" within 1s\n5.5s end\n";
  for (const std::string &text : {pot + ramp + rest, ramp + pot + rest}) {
    TempFile scenario(text);
    const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", scenario.path()});
    EXPECT_EQ(result.exit_code, 0) << text << result.err;
  }
}

// Nine bytes between two prints: the receive FIFO keeps eight, as on the part, and the run says
// that the ninth (here the XON that would have released the console) was lost.
TEST(CommandLine, ALostTerminalByteIsReported) {
  std::string text;
  // Eight bytes at one instant fill the FIFO; the XON 0.1 s later is the ninth and finds no room.
  for (int i = 0; i < 8; ++i) text += "3.5s xoff\n";
  text += "3.6s xon\n5s end\n";
  TempFile scenario(text);
  const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", scenario.path()});
  // The loss is a notice on standard error and does not change the exit code.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("potlamp: 1 byte from the terminal lost"), std::string::npos) << result.err;
  // The same scenario again, so the byte is lost here too; --quiet only keeps the notice from
  // being printed.
  const ProgramResult quiet = run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--quiet"});
  EXPECT_EQ(quiet.err.find("lost"), std::string::npos) << quiet.err;
}

// --for overrides the scenario's end line: a line after that end is refused without it, and
// runs with a --for that reaches it.
TEST(CommandLine, ForOverridesTheScenariosEndLine) {
  // The expectation can run to 4s + 1s = 5s, which is past the end at 3s. The check looks at the
  // end of the window, not at its start, and the message names both lines.
  TempFile scenario("4s expect line matching \"ADC Task ends\" within 1s\n3s end\n");
  const ProgramResult bounded = run_program(POTLAMP_BIN, {"--scenario", scenario.path()});
  EXPECT_EQ(bounded.exit_code, 2);
  EXPECT_NE(bounded.err.find(":1: expectation up to 5s, after the end of the run at 3s (line 2)"),
            std::string::npos)
      << bounded.err;
  // 6s lies beyond the 5s the expectation needs, so the line is accepted, and exit 0 shows that it
  // was also met.
  const ProgramResult longer = run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--for", "6s"});
  EXPECT_EQ(longer.exit_code, 0) << longer.err;
}

TEST(CommandLine, HelpNamesEveryOptionTheDefaultAndExamplesAndExitsZero) {
  const ProgramResult result = run_program(POTLAMP_BIN, {"--help"});
  EXPECT_EQ(result.exit_code, 0);
  // These are substrings of the help: options, the default pot voltage, forms of values, scenario
  // syntax and the meaning of an exit code. Renaming one of them in the help means changing it
  // here.
  for (const char *text :
       {"--for", "--pot", "--scenario", "--trace", "--fail", "--expect-text", "--fail-match", "1650mV",
        "Examples:", "raw=", "press <hold>", "_lwadc_read_raw", "\\xHH", "1 when an expectation failed"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
  // It fits a terminal of 80 columns and shows nothing of the parser's own notation.
  std::istringstream lines(result.out);
  // size() counts bytes, so a character outside ASCII would count as more than one column.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(result.out.find(":{"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("then exit 0"), std::string::npos) << result.out;
}

// Rebuilds the console from the trace and compares it byte for byte with standard output, so text
// missing from either side fails the test.
TEST(CommandLine, StandardOutputIsExactlyTheConsoleLinesOfTheTrace) {
  const PotlampRun run = run_potlamp({"--for", "2500ms"});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  ASSERT_FALSE(run.trace.empty());
  std::string joined;
  std::uint64_t previous = 0;
  for (const auto &event : run.trace) {
    // Events may share one instant, so equal times are allowed and only a step backwards is an
    // error. Starting from 0 lets the first event pass at any time.
    EXPECT_GE(event.t_ns, previous) << "trace out of time order";
    EXPECT_LE(event.t_ns, 2'500'000'000u);
    previous = event.t_ns;
    // A line event holds the text without its line end, so the carriage return and newline are put
    // back here.
    if (event.event == "line") joined += event.fields["text"].get<std::string>() + "\r\n";
    if (event.event == "led") {
      EXPECT_TRUE(event.fields["lit"].is_boolean());
      EXPECT_TRUE(event.fields["led"].is_string());
    }
  }
  EXPECT_EQ(run.program.out, joined);
  EXPECT_TRUE(run.program.err.empty()) << run.program.err;
}

TEST(CommandLine, SameOptionsGiveTheSameBytesAndTrace) {
  TempFile trace_a, trace_b;
  const std::vector<std::string> args = {"--for", "2s", "--pot", "1.2V"};
  // Works on a copy of the arguments, so the two runs differ in nothing but the trace path.
  // Comparing the files therefore also requires that the trace does not contain its own path.
  auto with_trace = [&](const TempFile &file) {
    auto a = args;
    a.push_back("--trace");
    a.push_back(file.path());
    return run_program(POTLAMP_BIN, a);
  };
  const auto a = with_trace(trace_a);
  const auto b = with_trace(trace_b);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(trace_a.contents(), trace_b.contents());
  // 1200 mV reads as 1199 for the reason 5 mV reads as 4 in the ramp test: the converter's step
  // lies just below the voltage set.
  EXPECT_NE(a.out.find("Actual Voltage(mV) =  1199\r\n"), std::string::npos);
}

// Uses three forms of --fail in one run: a chosen return value, one numbered call (@3), and every
// call from a given one on (@1+). Each has a console message of its own, so a later option that
// replaced an earlier one would show up as a missing message.
TEST(CommandLine, RepeatedFailuresAllApplyAndFromNOnRepeats) {
  const PotlampRun run = run_potlamp({"--for", "2500ms", "--fail", "_lwsem_create=0x410", "--fail",
                                      "_task_create@3", "--fail", "_lwadc_read@1+"});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  EXPECT_EQ(run.count_lines("_lwsem_create ERROR: This semaphore is already initialized"), 1);
  EXPECT_EQ(run.count_lines("Could not create orange_led_task"), 1);
  // With @1+ no read succeeds, so there must be as many failure lines as rounds of the ADC task.
  EXPECT_EQ(run.count_lines("\t\tADC Read Failed"), run.count_lines("\tIn ADC Task "));
  // Without this the comparison above would also hold at zero against zero; two rounds are needed
  // to show that the failure repeats.
  EXPECT_GE(run.count_lines("\tIn ADC Task "), 2);
}

TEST(CommandLine, PacedRunFollowsTheWallClockAndCtrlCEndsItCleanly) {
  TempFile out_file;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child sends its standard output to the file before exec, and potlamp inherits the
    // descriptor.
    std::FILE *out = std::fopen(out_file.path().c_str(), "w");
    dup2(fileno(out), 1);
    execl(POTLAMP_BIN, POTLAMP_BIN, static_cast<char *>(nullptr));
    // Reached only if exec fails. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only after a normal exit. A potlamp that SIGINT simply killed
  // would fail here, before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // After 1.5 s of wall time: the start-up is out, and at most two periodic reports (one a second).
  const std::string out = out_file.contents();
  EXPECT_NE(out.find(" push_button_task created!!\r\n"), std::string::npos) << out;
  int reports = 0;
  // The search resumes one character after the last match, so each report is counted once and the
  // loop ends when none is left.
  for (auto at = out.find("ADC Task ends"); at != std::string::npos; at = out.find("ADC Task ends", at + 1))
    ++reports;
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 2);
}

}  // namespace
}  // namespace potlamp::test

namespace potlamp::test {
namespace {

// --summary ends with every task's stack: the board's size beside the depth used on the host's
// own stack, which is never set against the board's size.
TEST(Summary, ListsEveryTasksBoardStackBesideItsHostUse) {
  // The summary is read from standard error, which leaves standard output to the console bytes.
  const ProgramResult result = run_program(POTLAMP_BIN, {"--for", "2s", "--summary"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("  task stacks   size on the board, deepest use on the host's own stacks"),
            std::string::npos)
      << result.err;
  // The rows stand in the order in which the tasks are created, and the loop depends on that
  // order. The sizes are text because they are pasted into a pattern.
  const std::pair<const char *, const char *> rows[] = {
      {"_mqx_idle_task", "512"}, {"main", "1504"},     {"green_led", "1504"}, {"red_led", "1504"},
      {"orange_led", "1504"},    {"blue_led", "1504"}, {"adc_task", "2000"},  {"push_button_task", "1504"}};
  std::size_t at = 0;
  for (const auto &[task, bytes] : rows) {
    // The name and the size may be any number of spaces apart, but the host depth must start with
    // a digit from 1 to 9, so a task whose use was measured as 0 fails.
    const std::regex row("\n    " + std::string(task) + " +" + bytes + " B  host ([1-9][0-9]*) B\n");
    std::smatch match;
    // The match keeps iterators into this string, so it needs a name and must outlive the use of
    // the match below.
    const std::string rest = result.err.substr(at);
    ASSERT_TRUE(std::regex_search(rest, match, row)) << task << " in\n" << result.err;
    // Moves just past the newline that opens the matched row, not past the whole match. The
    // newline that closes this row also opens the next one, and skipping it would hide a row that
    // follows directly.
    at += static_cast<std::size_t>(match.position(0)) + 1;  // in creation order
  }
}

}  // namespace
}  // namespace potlamp::test
