// Memory follows the run, not the scenario: long scenarios that a short --for reaches only in
// part run within a small address space (each case took gigabytes when every stimulus was
// scheduled and every expression compiled before the run).
#include <gtest/gtest.h>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

// Runs potlamp with `args` in an address space of `megabytes`.
ProgramResult run_limited(unsigned megabytes, const std::vector<std::string> &args) {
  std::string command = "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\"";
  for (std::size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  std::vector<std::string> sh_args{"-c", command, POTLAMP_BIN};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run_program("/bin/sh", sh_args);
}

struct LongScenario {
  const char *name;
  std::string (*line)(int i);
  int lines;
  int exit_code;  // unreached expectations fail the run
};

void PrintTo(const LongScenario &c, std::ostream *os) {
  *os << c.name;
}

class LongScenarioCutShort : public testing::TestWithParam<LongScenario> {};

TEST_P(LongScenarioCutShort, RunsInSixtyFourMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
#if defined(POTLAMP_EMULATED)
  GTEST_SKIP() << "the emulator's translation buffer alone takes 128 MB of address space";
#endif
  const LongScenario &c = GetParam();
  std::string text;
  for (int i = 0; i < c.lines; ++i) text += c.line(i);
  TempFile scenario(text);
  const ProgramResult result = run_limited(64, {"--for", "1s", "--scenario", scenario.path()});
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err.substr(0, 2000);
  EXPECT_EQ(result.err.find("bad_alloc"), std::string::npos);
  EXPECT_NE(result.out.find(" push_button_task created!!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongScenarioCutShort,
    testing::Values(
        // 4002 pin edges each, once the run reaches them.
        LongScenario{"bouncy_presses",
                     [](int i) { return std::to_string(1 + 3 * i) + "s press 100ms bounce 1000\n"; }, 20000,
                     0},
        // A compiled expression takes kilobytes; only those whose window is open are kept.
        LongScenario{"regular_expressions",
                     [](int i) {
                       return std::to_string(10 + i) + "s expect line matching \"Actual Voltage\\(mV\\) = +" +
                              std::to_string(i) + "$\" within 1s\n";
                     },
                     20000, 1},
        // The most lines a file may hold, each a stimulus kept until the run reaches it.
        LongScenario{"short_lines", [](int i) { return std::to_string(10 + i) + "s xon\n"; }, 600000, 0}),
    [](const testing::TestParamInfo<LongScenario> &info) { return std::string(info.param.name); });

// Anchored stimuli go through the same look-ahead feed as timed ones: 10,000 anchored ramps and
// 10,000 anchored bouncy presses, all played, each scheduled only as the run nears it (they took
// gigabytes when each was scheduled whole as its anchor came).
TEST(AnchoredStimuli, TenThousandPlayInAQuarterGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
#if defined(POTLAMP_EMULATED)
  GTEST_SKIP() << "the emulator's translation buffer alone takes 128 MB of address space";
#endif
  struct Anchored {
    const char *step;
    int every_s;
  };
  for (const Anchored &c : {Anchored{"ramp 0mV 3300mV over 1s", 2}, Anchored{"press 10s bounce 1000", 12}}) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
      text += "after line \" push_button_task created!!\" +" + std::to_string(c.every_s * i) + "s " + c.step +
              "\n";
    TempFile scenario(text);
    const ProgramResult result = run_limited(256, {"--for", std::to_string(c.every_s * 10000 + 1) + "s",
                                                   "--scenario", scenario.path(), "--summary"});
    EXPECT_EQ(result.exit_code, 0) << c.step << ": " << result.err.substr(0, 2000);
    EXPECT_NE(result.err.find("potlamp: 10000 expectations held"), std::string::npos)
        << result.err.substr(0, 2000);
    if (c.every_s == 12) {
      // Every press was played: the firmware confirmed at least one for each (a 10 s hold
      // repeats).
      const std::size_t at = result.err.find("presses  ");
      ASSERT_NE(at, std::string::npos) << result.err;
      EXPECT_GE(std::stoul(result.err.substr(result.err.find_first_of("0123456789", at))), 10000u)
          << result.err;
    }
  }
}

// Regular expressions are bounded in memory: 2,000 lines of one large pattern compile it once
// and run; 2,000 distinct ones would take more than the patterns' bound and are refused before
// the run, naming the line that passed it (each compiled twice, they took 455 MB and more).
TEST(LargePatterns, TwoThousandRunOrAreRefusedInAQuarterGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
#if defined(POTLAMP_EMULATED)
  GTEST_SKIP() << "the emulator's translation buffer alone takes 128 MB of address space";
#endif
  std::string same;
  std::string distinct;
  for (int i = 0; i < 2000; ++i) {
    const std::string at = std::to_string(i % 10) + "s";
    same += at + " expect line matching \"[^a]{1000}\" within 1s\n";
    distinct += at + " expect line matching \"" + std::to_string(i) + "[^a]{1000}\" within 1s\n";
  }
  TempFile same_file(same);
  const ProgramResult ran = run_limited(256, {"--for", "10s", "--scenario", same_file.path()});
  EXPECT_EQ(ran.exit_code, 1) << ran.err.substr(0, 2000);  // no line of 1000 characters comes
  EXPECT_NE(ran.err.find("potlamp: 2000 of 2000 expectations failed"), std::string::npos)
      << ran.err.substr(0, 2000);
  TempFile distinct_file(distinct);
  const ProgramResult refused = run_limited(256, {"--for", "10s", "--scenario", distinct_file.path()});
  EXPECT_EQ(refused.exit_code, 2) << refused.err.substr(0, 2000);
  EXPECT_NE(refused.err.find("pattern needs more than 128 MB together with the"), std::string::npos)
      << refused.err.substr(0, 2000);
  EXPECT_EQ(refused.err.find("bad_alloc"), std::string::npos);
}

}  // namespace
}  // namespace potlamp::test
