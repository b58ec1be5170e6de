// ARMv7-M exception entry and return as the test images check them from the inside: each image
// ends with the number of the first check that failed (0: all held). The checks are listed in
// tests/image/programs/*.S.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixture.h"
#include "sim/engine/machine.h"
#include "sim/k64/clock_model.h"
#include "support/junit.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

class ExceptionImage : public testing::TestWithParam<const char *> {};

TEST_P(ExceptionImage, EveryCheckOfTheImageHolds) {
  if (!std::filesystem::exists(test_program(GetParam())))
    GTEST_SKIP() << "no cross compiler: test image not built";
  const ImageRun run = run_test_program(GetParam());
  ASSERT_FALSE(run.locked_up) << run.report;
  ASSERT_TRUE(run.exit_status.has_value()) << "the image never ended itself";
  EXPECT_EQ(*run.exit_status, 0) << "check " << *run.exit_status << " of programs/" << GetParam()
                                 << ".S failed";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExceptionImage,
    testing::Values("fp_frame",     // 26-word frame, alignment word, FPCA, EXC_RETURN E9
                    "tail_chain",   // priorities, nesting, tail-chaining and its LR
                    "unmask",       // MSR BASEPRI / CPSIE take a pending exception at once; SVC
                    "hardfault"));  // undefined instruction and bus faults escalate to HardFault

// A fault in HardFault locks the core up: the run ends with a report and exit status 3.
TEST(Lockup, EndsTheRunWithAReportAndStatusThree) {
  if (!std::filesystem::exists(test_program("lockup")))
    GTEST_SKIP() << "no cross compiler: test image not built";
  const ImageRun run = run_test_program("lockup");
  EXPECT_TRUE(run.locked_up);
  EXPECT_FALSE(run.exit_status.has_value());

  const TempFile junit;
  const ProgramResult tool =
      run_program(POTLAMP_BIN, {"--image", test_program("lockup"), "--for", "1s", "--junit", junit.path()});
  EXPECT_EQ(tool.exit_code, 3) << tool.err;
  EXPECT_EQ(tool.out, "");
  // The fault, where it happened (PC and the function from the image's symbols).
  EXPECT_NE(tool.err.find("lockup"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("undefined instruction"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("(hard_fault_handler)"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("PC 0x000000"), std::string::npos) << tool.err;
  // A CI report of the run fails too, with the report as its error.
  if (!junit_tools_missing().empty()) return;
  const nlohmann::json report = read_junit_report(junit.path());
  ASSERT_FALSE(report.contains("invalid")) << report.dump(2);
  EXPECT_EQ(report["errors"], 1);
  const auto &error = report["suites"][0]["cases"][0];
  EXPECT_EQ(error["name"], "run: firmware");
  EXPECT_EQ(error["results"][0]["kind"], "error");
  const std::string message = error["results"][0]["message"];
  EXPECT_TRUE(message.starts_with("potlamp: lockup at t=")) << message;
  // What standard error said of the end (after the warning that the test image has no seam).
  EXPECT_TRUE(tool.err.ends_with(error["results"][0]["text"].get<std::string>())) << tool.err;
  EXPECT_TRUE(error["results"][0]["text"].get<std::string>().starts_with("potlamp: lockup at t="));
}

// An SVC that cannot be taken is reported as such, with the fault status the core had then:
// HardFault's own UNDEFINSTR, forced there.
TEST(Lockup, AnSvcThatCannotBeTakenIsNamedInTheReport) {
  if (!std::filesystem::exists(test_program("svc_lockup")))
    GTEST_SKIP() << "no cross compiler: test image not built";
  const ProgramResult tool = run_program(POTLAMP_BIN, {"--image", test_program("svc_lockup"), "--for", "1s"});
  EXPECT_EQ(tool.exit_code, 3) << tool.err;
  EXPECT_NE(tool.err.find("lockup at t="), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find(": SVC that could not be taken"), std::string::npos) << tool.err;
  EXPECT_EQ(tool.err.find("undefined instruction"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("(hard_fault_handler)"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("CFSR 0x00010000, HFSR 0x40000000"), std::string::npos) << tool.err;
}

// A program's semihosting status is taken as exit() takes one (status & 255), and said on
// standard error, so that its own 2 is not read as a refusal of potlamp's.
TEST(SemihostingExit, TheLowEightBitsAreTheExitStatusAndTheWholeIsSaid) {
  if (!std::filesystem::exists(test_program("exit_258")))
    GTEST_SKIP() << "no cross compiler: test image not built";
  const ProgramResult tool = run_program(POTLAMP_BIN, {"--image", test_program("exit_258"), "--for", "1s"});
  EXPECT_EQ(tool.exit_code, 2) << tool.err;
  EXPECT_NE(
      tool.err.find("potlamp: the image ended itself (semihosting exit) with status 258 (exit status 2)"),
      std::string::npos)
      << tool.err;
}

// An exception whose source is never cleared keeps the core in handler mode: the run is ended
// with a report, as the host build ends a loop that never lets time pass.
TEST(Runaway, AnExceptionThatNeverLetsThreadModeRunEndsTheRun) {
  if (!std::filesystem::exists(test_program("storm")))
    GTEST_SKIP() << "no cross compiler: test image not built";
  const ProgramResult tool = run_program(POTLAMP_BIN, {"--image", test_program("storm"), "--for", "10s"});
  EXPECT_EQ(tool.exit_code, 3) << tool.err;
  EXPECT_NE(tool.err.find("runaway"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("exception 14 last"), std::string::npos) << tool.err;
}

// A branch to itself is skipped ahead, yet takes its time: one cycle a turn at the core clock.
TEST(SelfLoop, TakesOneCyclePerTurn) {
  if (!std::filesystem::exists(test_program("self_loop")))
    GTEST_SKIP() << "no cross compiler: test image not built";
  std::string error;
  const auto image = sim::image::ElfImage::read(test_program("self_loop"), &error);
  ASSERT_TRUE(image.has_value()) << error;
  sim::Board &board = sim::Board::instance();
  board.reset();
  sim::image::ImageProcessor core(*image);
  board.boot(core);
  board.run_until(sim::kSecond);
  const double hz = sim::clock_model().core_clock_hz();
  EXPECT_NEAR(static_cast<double>(core.cycles()), hz, hz * 1e-6);
  EXPECT_LT(core.instructions(), 1000u);  // the turns were counted, not run
  board.reset();
}

// Each slice of a run stops the engine at a block boundary and starts it again; a CPU-bound
// program stopped thousands of times must compute exactly what it computes in one go (its check
// of the result ends it with status 0). After such a stop the engine's PC was seen to hold an
// older value than the block's address; the core restarts from the block's address.
TEST(Slices, AProgramStoppedEveryMillisecondRunsExactly) {
  const std::string elf = std::string(POTLAMP_BOARD_BUILD_DIR) + "/busy_loop_k64.elf";
  if (!std::filesystem::exists(elf)) GTEST_SKIP() << "no board build: " << elf;
  std::string error;
  const auto image = sim::image::ElfImage::read(elf, &error);
  ASSERT_TRUE(image.has_value()) << error;
  sim::Board &board = sim::Board::instance();
  board.reset();
  sim::image::ImageProcessor core(*image);
  board.boot(core);
  for (int ms = 1; ms <= 10'000 && !core.ended(); ++ms) board.run_until(ms * sim::kMillisecond);
  EXPECT_FALSE(core.stopped()) << core.stop_report();
  EXPECT_EQ(core.exit_status(), std::optional<int>(0));
  board.reset();
}

}  // namespace
}  // namespace potlamp::test
