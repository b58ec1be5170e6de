// The conformance program on the simulated board passes its own checks, and under QEMU (mps2-an386)
// and in potlamp's image mode (the TWR-K64F120M build), on a real Cortex-M4F instruction set with
// the board's port, it prints the very same lines.
#include "conformance/conformance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "sim/board/board.h"
#include "support/run_program.h"

namespace {

bool finished;
bool passed;

}  // namespace

namespace potlamp::conformance {

// The host harness stops at the end of the program; the controller task simply stays blocked.
void finish(bool ok) {
  finished = true;
  passed = ok;
  _task_block();
}

}  // namespace potlamp::conformance

namespace potlamp::test {
namespace {

const std::string kBuildDir = POTLAMP_BOARD_BUILD_DIR;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs the program on a fresh simulated board with the board's start-up record.
// The program's counters are its own statics, which a second boot in the same process would
// carry on from: it runs once, and both tests look at that run.
const std::vector<std::string> &host_run() {
  static const std::vector<std::string> lines = [] {
    finished = passed = false;
    sim::Board &board = sim::Board::instance();
    board.reset();
    board.boot();
    EXPECT_TRUE(board.run_until([] { return finished; }, 60 * sim::kSecond)) << "the program did not finish";
    return lines_of(board.console_text());
  }();
  return lines;
}

TEST(Conformance, PassesEveryCheckOnTheSimulatedBoard) {
  const std::vector<std::string> &lines = host_run();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(passed);
  for (const std::string &line : lines) EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
  EXPECT_EQ(lines.front(), "conformance: TWRK64F120M");
  EXPECT_EQ(lines.back().substr(lines.back().rfind(',')), ", 0 failed") << lines.back();
  // The formatter's conversions, checked here once; the emulator run must print the same line.
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "printf: [  -42] [42   ] [00042] [ce4] [0000BEEF] [str] [ab    ] [z] [%] [  5] [4000000000] "
                "[-2147483648]"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "printf: [3.141590] [-2.68] [ 1.235e+05] [1e-05] [100000] [2] [0x1p+0] [4] [7]"),
            lines.end());
}

TEST(Conformance, QemuRunOnTheCortexM4PortPrintsTheSameLines) {
  const std::string image = kBuildDir + "/conformance_mps2.elf";
  const std::string qemu = find_in_path("qemu-system-arm");
  if (access(image.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << image << " (cmake --preset board)";
  if (qemu.empty()) GTEST_SKIP() << "no qemu-system-arm";

  const std::vector<std::string> &host = host_run();
  const auto start = std::chrono::steady_clock::now();
  // icount makes the emulator's clock follow the instructions executed: deterministic and as
  // fast as the host allows. The timeout bounds a kernel that hangs.
  const ProgramResult qemu_run =
      run_program(find_in_path("timeout"),
                  {"60", qemu, "-M", "mps2-an386", "-cpu", "cortex-m4", "-display", "none", "-monitor",
                   "none", "-serial", "stdio", "-semihosting-config", "enable=on,target=native", "-icount",
                   "shift=0,align=off,sleep=off", "-kernel", image});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("QEMU run: %.2f s wall, exit status %d, %zu lines\n", seconds, qemu_run.exit_code,
              lines_of(qemu_run.out).size());

  EXPECT_EQ(qemu_run.exit_code, 0) << "the program failed a check, faulted or hung\n"
                                   << qemu_run.out << qemu_run.err;
  // Line by line, so that a difference is shown whole; the first names the board it ran on.
  const std::vector<std::string> board = lines_of(qemu_run.out);
  ASSERT_FALSE(board.empty());
  EXPECT_EQ(board.front(), "conformance: MPS2-AN386");
  for (std::size_t i = 1; i < std::max(board.size(), host.size()); ++i) {
    EXPECT_EQ(i < board.size() ? board[i] : "(no line)", i < host.size() ? host[i] : "(no line)")
        << "line " << i + 1;
  }
}

// The same program built for the TWR-K64F120M, run by potlamp in image mode: the board's own
// start-up, clock set-up and console driver at the binary level, on the same board models.
TEST(Conformance, ImageModeRunOfTheK64BuildPrintsTheSameLines) {
  const std::string image = kBuildDir + "/conformance_k64.elf";
  if (access(image.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << image << " (cmake --preset board)";

  const std::vector<std::string> &host = host_run();
  // The program ends itself by semihosting well before the bound. Its checks of the kernel's
  // refusals make kernel errors, which image mode reports as the host build does: exit 3, each
  // report, and the count last (a check that failed shows as a line unlike the host's).
  const ProgramResult run = run_program(POTLAMP_BIN, {"--image", image, "--for", "120s"}, 300);
  EXPECT_EQ(run.exit_code, 3) << "the program faulted or hung\n" << run.out << run.err;
  EXPECT_THAT(run.err, ::testing::MatchesRegex("(potlamp: kernel error at t=[^\n]*\n)+"
                                               "potlamp: the kernel reported [0-9]+ errors\n"));
  const std::vector<std::string> board = lines_of(run.out);
  for (std::size_t i = 0; i < std::max(board.size(), host.size()); ++i) {
    EXPECT_EQ(i < board.size() ? board[i] : "(no line)", i < host.size() ? host[i] : "(no line)")
        << "line " << i + 1;
  }
}

}  // namespace
}  // namespace potlamp::test
