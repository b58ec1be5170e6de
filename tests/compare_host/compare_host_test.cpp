// potlamp --image potlamp.elf --compare-host: a stimulus placed within the code time after a read
// parts the builds, and the report says where, with both times and the cause; random scenarios
// (a fixed seed) part only within the code time; the option's misuse is refused. The image's
// tests skip without build/board/potlamp.elf.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "image_board/board_image.h"
#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/engine/time_text.h"
#include "support/random_scenario.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;

ProgramResult compare(std::vector<std::string> args) {
  args.insert(args.begin(), {"--image", kBoardImage, "--compare-host"});
  return run_program(POTLAMP_BIN, args, 120);
}

// The host build's first poll of the console's status after `from` that let a character go out:
// a stimulus to the receiver right after it is seen there by the image, whose code reaches that
// poll some microseconds later, and not by the host build, which polled before it.
class PollBeforeAWrite final : public sim::Observer {
 public:
  explicit PollBeforeAWrite(Nanoseconds from) : from_(from) {}
  bool watches_registers() const override { return true; }
  void register_read(Nanoseconds t, std::uint32_t address, unsigned) override {
    if (address == k64::UART1_BASE + k64::UART_S1) last_poll_ = t;
  }
  void register_write(Nanoseconds t, std::uint32_t address, std::uint32_t, unsigned) override {
    if (address == k64::UART1_BASE + k64::UART_D && t >= from_ && !poll && last_poll_ == t) poll = t;
  }
  std::optional<Nanoseconds> poll;

 private:
  Nanoseconds from_;
  Nanoseconds last_poll_ = 0;
};

TEST(CompareHost, AnXoffJustAfterTheHostBuildsPollIsReportedWithBothTimesAndItsCause) {
  SKIP_WITHOUT(kBoardImage);
  sim::Board &board = sim::Board::instance();
  board.reset();
  PollBeforeAWrite watch(sim::kSecond);
  board.add_observer(&watch);
  board.boot();
  board.run_until(3 * sim::kSecond);
  ASSERT_TRUE(watch.poll) << "no character went out after 1 s";
  board.reset();

  const Nanoseconds xoff = *watch.poll + sim::kMicrosecond;
  TempFile scenario(sim::format_time(xoff) + " xoff\n" + sim::format_time(xoff + 20'250 * sim::kMicrosecond) +
                    " xon\n3s end\n");
  TempFile junit;
  const ProgramResult run = compare({"--scenario", scenario.path(), "--junit", junit.path()});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string &err = run.err;
  EXPECT_NE(err.find("potlamp: --compare-host: the builds part at console byte "), std::string::npos) << err;
  // The host build sent one more character before it held: the image sends it after the XON.
  EXPECT_NE(err.find("  host build: "), std::string::npos) << err;
  EXPECT_NE(err.find("  image:      "), std::string::npos) << err;
  EXPECT_NE(err.find("the line so far: \""), std::string::npos) << err;
  EXPECT_NE(err.find("nearest stimuli: " + sim::format_time(xoff) + " terminal XOFF"), std::string::npos)
      << err;
  EXPECT_NE(err.find("a stimulus within the code time before a read: terminal XOFF at " +
                     sim::format_time(xoff) + "; the host build read the console's receiver at " +
                     sim::format_time(*watch.poll) + ", 1.000 us before it"),
            std::string::npos)
      << err;
  const std::string report = junit.contents();
  EXPECT_NE(report.find("failures=\"1\""), std::string::npos) << report;
  EXPECT_NE(report.find("<testcase classname=\"" + scenario.path() +
                        "\" name=\"--compare-host: the host build and "
                        "the image agree\""),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("--compare-host: seen: the builds part at console byte"), std::string::npos)
      << report;
}

TEST(CompareHost, AgreementIsExitZeroAndAJUnitReportWithoutFailure) {
  SKIP_WITHOUT(kBoardImage);
  TempFile junit;
  const ProgramResult run = compare({"--for", "2s", "--pot", "raw=12345", "--junit", junit.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("potlamp: --compare-host: the host build and the image agree to 2s: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(junit.contents().find("failures=\"0\""), std::string::npos) << junit.contents();
}

// The differential test: random presses (with and without bounce), glitches, potentiometer steps
// and ramps, XOFF/XON and anchored steps; the builds may part only where the image's code time
// explains it. bench/compare_sweep runs the long sweep.
TEST(CompareHost, RandomScenariosPartOnlyWithinTheCodeTime) {
  SKIP_WITHOUT(kBoardImage);
  unsigned agreed = 0;
  for (std::uint64_t seed = 1; seed <= 36; ++seed) {
    TempFile scenario(random_scenario(seed));
    const ProgramResult run = compare({"--scenario", scenario.path()});
    if (run.exit_code == 0) {
      ++agreed;
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << "seed " << seed << "\n" << run.err;
    const bool explained =
        run.err.find("a stimulus within the code time before a read: ") != std::string::npos ||
        run.err.find("a delay within the code time before a tick ") != std::string::npos;
    EXPECT_TRUE(explained) << "seed " << seed << " parts beyond the code time:\n"
                           << run.err << "\n"
                           << random_scenario(seed);
  }
  EXPECT_GT(agreed, 30u) << "most random scenarios keep clear of every read";
}

TEST(CompareHost, MisuseIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
    bool needs_image;
  };
  const Case cases[] = {
      {{"--compare-host", "--for", "1s"}, "--compare-host: goes with --image FILE.elf", false},
      {{"--image", kBoardImage, "--compare-host", "--for", "1s", "--trace", "t.jsonl"},
       "not with --trace",
       false},
      {{"--image", kBoardImage, "--compare-host", "--for", "1s", "--speed", "2"}, "not with --speed", false},
      {{"--image", kBoardImage, "--compare-host", "--for", "1s", "--expect-line", "x"},
       "expectations are not judged here",
       false},
      {{"--image", kBoardImage, "--compare-host"}, "the run needs an end", true},
  };
  for (const Case &c : cases) {
    if (c.needs_image && !readable(kBoardImage)) continue;
    const ProgramResult run = run_program(POTLAMP_BIN, c.args, 60);
    EXPECT_EQ(run.exit_code, 2) << c.message << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace potlamp::test
