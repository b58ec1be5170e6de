// The seam between the board image and its kernel (platform/port/cortex_m4/image_seam.h), as
// image mode sees it: task switches in the trace, with and without link-time optimisation;
// kernel errors and halts reported as the host build reports them, with exit status 3; each
// task's stack measured in the image's RAM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "image_board/board_image.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/trace.h"

namespace potlamp::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::string board_file(const std::string &name) {
  return std::string(POTLAMP_BOARD_BUILD_DIR) + "/" + name;
}

// The report with its virtual time and the free bytes of the pool (the builds' own) masked.
std::string masked(const std::string &err) {
  static const std::regex time("t=[0-9.]+ s");
  static const std::regex free("[0-9]+ bytes free");
  return std::regex_replace(std::regex_replace(err, time, "t=T s"), free, "N bytes free");
}

class ImageTaskEvents : public testing::TestWithParam<const char *> {};

// The trace names every task the firmware runs, from the image's own kernel, and nothing warns.
TEST_P(ImageTaskEvents, TheTraceCarriesEveryTaskOfTheFirmware) {
  const std::string image = board_file(GetParam());
  SKIP_WITHOUT(image);
  TempFile trace;
  const ProgramResult run = run_program(
      POTLAMP_BIN, {"--image", image, "--for", "1s", "--trace", trace.path(), "--trace-events", "task"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::set<std::string> names;
  for (const TraceEvent &e : parse_trace(support::read_file(trace.path()))) names.insert(e.fields["name"]);
  // "": no task yet at reset, as in the host build's trace.
  EXPECT_EQ(names, (std::set<std::string>{"", "_mqx_init_task", "main", "green_led", "red_led", "orange_led",
                                          "blue_led", "adc_task", "push_button_task", "_mqx_idle_task"}));
}

INSTANTIATE_TEST_SUITE_P(BoardImages, ImageTaskEvents, testing::Values("potlamp.elf", "potlamp_lto.elf"));

// A blocking call from the push-button handler: the same report in both builds, the run goes on,
// exit 3.
TEST(ImageKernelErrors, ACallFromAHandlerIsReportedAsTheHostBuildReportsIt) {
  const std::string image = board_file("sw2_delay_k64.elf");
  SKIP_WITHOUT(image);
  const ProgramResult host = run_program(SW2_DELAY_BIN, {"--for", "1s"});
  const ProgramResult board = run_program(POTLAMP_BIN, {"--image", image, "--for", "1s"});
  EXPECT_EQ(host.exit_code, 3) << host.err;
  EXPECT_EQ(board.exit_code, 3) << board.err;
  EXPECT_THAT(board.err,
              MatchesRegex("potlamp: kernel error at t=0\\.01[0-9]+ s: _time_delay called from the "
                           "handler of IRQ 61 \\(exception 77\\) at level 3: a handler may not block "
                           "or create a task; the call was refused \\(task \"main\" was running\\)\n"
                           "potlamp: the kernel reported 1 error\n"));
  EXPECT_EQ(masked(board.err), masked(host.err));
  EXPECT_EQ(board.out, host.out) << "a refused call lets the firmware go on";
  EXPECT_THAT(board.out, HasSubstr("went on"));
}

// A start-up that cannot complete: the same report in both builds, and the run ends there.
TEST(ImageKernelErrors, AStartUpFailureIsReportedAndEndsTheRun) {
  const std::string image = board_file("startup_failure_k64.elf");
  SKIP_WITHOUT(image);
  const ProgramResult host = run_program(STARTUP_FAILURE_BIN, {"--for", "1s", "--summary"});
  const ProgramResult board = run_program(POTLAMP_BIN, {"--image", image, "--for", "1s", "--summary"});
  EXPECT_EQ(host.exit_code, 3) << host.err;
  EXPECT_EQ(board.exit_code, 3) << board.err;
  const std::string report =
      "the kernel cannot start: auto-start task \"huge\" could not be created: its "
      "1048576-byte stack does not fit the kernel's pool";
  EXPECT_THAT(board.err, HasSubstr(report));
  const auto first_lines = [](const std::string &err) {
    return masked(err.substr(0, err.find("potlamp summary")));
  };
  EXPECT_EQ(first_lines(board.err), first_lines(host.err));
  EXPECT_THAT(board.err, MatchesRegex("(.|\n)*virtual time  0\\.000[0-9]+s\n(.|\n)*")) << "ends at the halt";
  EXPECT_EQ(board.out, "");
}

// A 2,000-byte array on a 1,504-byte stack: the image's kernel finds the overflow as the task is
// switched out and halts; the run ends there with the host build's report of an overflow.
TEST(ImageKernelErrors, AStackOverflowHaltsAndEndsTheRunAtOnce) {
  const std::string image = board_file("stack_overflow_k64.elf");
  SKIP_WITHOUT(image);
  const ProgramResult board = run_program(POTLAMP_BIN, {"--image", image, "--for", "1s", "--summary"});
  EXPECT_EQ(board.exit_code, 3) << board.err;
  EXPECT_THAT(
      board.err,
      MatchesRegex("potlamp: kernel error at t=0\\.000[0-9]+ s: task \"green_led\" overflowed its stack "
                   "\\(the fill pattern at its bottom is overwritten, seen as it was switched out\\); the "
                   "kernel halts the board\n"
                   "potlamp: the kernel reported 1 error and halted the board\n"
                   "potlamp summary\n(.|\n)*"));
  EXPECT_THAT(board.err, HasSubstr("virtual time  0.000")) << "the run ends at the halt, not at its --for";
  EXPECT_THAT(board.err, MatchesRegex("(.|\n)*    green_led +1504 B +1504 B used \\(100%\\)\n(.|\n)*"));
  EXPECT_THAT(board.out, Not(HasSubstr("went on")));
}

// The stack table measures each task's stack in the image's RAM, by its fill pattern.
TEST(ImageStacks, AKnownDepthIsMeasuredInTheImagesRam) {
  const std::string image = board_file("stack_depth_k64.elf");
  SKIP_WITHOUT(image);
  const ProgramResult run = run_program(POTLAMP_BIN, {"--image", image, "--for", "100ms", "--summary"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.err, m, std::regex("    deep +2000 B +([0-9]+) B used"))) << run.err;
  const int used = std::stoi(m[1]);
  // The 1,000 bytes, and the frames around them: the port's entry frame (68 bytes), the task's,
  // the calls that fill and wait, and the switch's saves (a few dozen words at most).
  EXPECT_GE(used, 1000 + 68) << run.err;
  EXPECT_LE(used, 1000 + 68 + 160) << run.err;
  EXPECT_THAT(run.err, HasSubstr("task stacks   size on the board, deepest use \n"));
}

// Each task's and handler's share of the core's time, from its cycles: they add up to the run.
TEST(ImageCoreTime, EveryTaskAndHandlerHasItsShareOfTheCycles) {
  SKIP_WITHOUT(kBoardImage);
  const ProgramResult run = run_program(POTLAMP_BIN, {"--image", kBoardImage, "--for", "2s", "--summary"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto at = run.err.find("  core time     share of the core's cycles");
  ASSERT_NE(at, std::string::npos) << run.err;
  std::istringstream lines(run.err.substr(run.err.find('\n', at) + 1));
  std::map<std::string, double> shares;
  double total = 0;
  std::smatch m;
  for (std::string line;
       std::getline(lines, line) && std::regex_match(line, m, std::regex("    (.+?) +([0-9.]+) %"));) {
    shares[m[1]] = std::stod(m[2]);
    total += std::stod(m[2]);
  }
  EXPECT_NEAR(total, 100.0, 0.01 * static_cast<double>(shares.size())) << run.err;
  EXPECT_GT(shares["_mqx_idle_task"], 90.0) << "the firmware mostly sleeps";
  EXPECT_GT(shares["SysTick (15)"], 0.0);
  EXPECT_GT(shares["PendSV (14)"], 0.0);
  EXPECT_GT(shares["adc_task"], shares["green_led"]) << "the ADC task prints; an LED task only toggles";
}

}  // namespace
}  // namespace potlamp::test
