// --speed paces the run without changing it; --quiet leaves only the console bytes; --summary
// counts what the run did.
#include <gtest/gtest.h>

#include <chrono>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

double timed(const std::vector<std::string> &args, ProgramResult *result) {
  const auto start = std::chrono::steady_clock::now();
  *result = run_program(POTLAMP_BIN, args);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Speed, PacesTheWallClockWithoutChangingTheRun) {
  ProgramResult fast, quarter, half;
  timed({"--for", "1s", "--speed", "max"}, &fast);
  // The wall clock never runs ahead of the paced virtual time: lower bounds only, as the
  // machine may be slow.
  EXPECT_GE(timed({"--for", "1s", "--speed", "4"}, &quarter), 0.25);
  EXPECT_GE(timed({"--for", "100ms", "--speed", "0.5x"}, &half), 0.2);
  ASSERT_EQ(fast.exit_code, 0);
  EXPECT_EQ(quarter.exit_code, 0);
  EXPECT_EQ(fast.out, quarter.out);
  EXPECT_EQ(half.out, fast.out.substr(0, half.out.size()));
}

TEST(Speed, RefusesFactorsOutOfRange) {
  for (const char *bad : {"0", "-1", "fast", "1e9", "nan", "0.0001", "2y"}) {
    const ProgramResult result = run_program(POTLAMP_BIN, {"--for", "1s", "--speed", bad});
    EXPECT_EQ(result.exit_code, 2) << bad;
    EXPECT_NE(result.err.find("--speed: bad speed '" + std::string(bad) + "'"), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty()) << bad;
  }
}

// --quiet silences what was not asked for by name: --summary and --stats still print.
TEST(Quiet, LeavesOnlyTheConsoleBytesTheExitStatusAndTheReportsAskedFor) {
  TempFile scenario("1s expect line \"never\" within 1s\n2s end\n");
  const ProgramResult loud = run_program(POTLAMP_BIN, {"--scenario", scenario.path()});
  const ProgramResult quiet = run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--quiet"});
  EXPECT_EQ(loud.exit_code, 1);
  EXPECT_FALSE(loud.err.empty());
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, loud.out);
  const ProgramResult asked =
      run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--quiet", "--summary", "--stats"});
  EXPECT_EQ(asked.exit_code, 1);
  EXPECT_NE(asked.err.find("potlamp summary"), std::string::npos) << asked.err;
  EXPECT_NE(asked.err.find(" s simulated in "), std::string::npos) << asked.err;
  EXPECT_EQ(asked.err.find("expected"), std::string::npos) << asked.err;
}

// The value on the summary line that starts with `label`.
std::string summary_line(const std::string &err, const std::string &label) {
  const std::size_t at = err.find("  " + label);
  if (at == std::string::npos) return "";
  const std::size_t from = err.find_first_not_of(' ', at + 2 + label.size());
  return err.substr(from, err.find('\n', from) - from);
}

TEST(Summary, CountsStepsReportsAndPressesConfirmedAndRejected) {
  // A clean long press, one too short for the 30-sample scan, and a bouncy long one.
  TempFile scenario(
      "1s press 600ms\n"
      "2.5s press 100ms\n"
      "4s press 700ms bounce 10 seed 5\n"
      "6s end\n");
  const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--summary"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(summary_line(result.err, "virtual time"), "6s");
  EXPECT_EQ(summary_line(result.err, "presses"), "3: 2 confirmed, 1 rejected");
  // Six periodic reports (about 0.17s, 1.17s, ... 5.17s) and one per confirmed press.
  EXPECT_EQ(summary_line(result.err, "reports"), "8 (2 for the button)");
  // Steps of just under 105 ms, a few delayed behind reports: between 50 and 57 in 6 s.
  const int steps = std::stoi(summary_line(result.err, "chase steps"));
  EXPECT_GE(steps, 50);
  EXPECT_LE(steps, 57);
  EXPECT_NE(result.err.find("  speed "), std::string::npos);
  EXPECT_NE(result.err.find("  wall time "), std::string::npos);
}

// Two presses 10 ms apart (too close for the pin alone to tell apart), with the green LED's set-up
// failed so that a confirmed press inverts only three LEDs: both presses are still counted as
// confirmed, and the three-LED toggles are not taken for chase steps.
TEST(Summary, CountsPressesByTheirReportsAndNotTogglesAsSteps) {
  TempFile scenario("1s press 500ms\n1.51s press 500ms\n3s end\n");
  const ProgramResult result =
      run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--summary", "--fail", "lwgpio_init@1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(summary_line(result.err, "presses"), "2: 2 confirmed, 0 rejected");
  // Three LEDs step about every 105 ms from 0.18 s: at most 3 of every 4 steps in 3 s.
  EXPECT_LE(std::stoi(summary_line(result.err, "chase steps")), 21);
}

}  // namespace
}  // namespace potlamp::test
