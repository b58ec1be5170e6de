// Image mode's speed, printed (no pass or fail):
//  1. the board image on the default workload, `potlamp --image potlamp.elf --for 1h`: simulated
//     seconds per wall second (goal: at least 100);
//  2. busy code, the CPU-bound busy_loop_k64.elf run to its semihosting exit: instructions
//     executed per wall second (goal: at least 50 million);
//  3. the kernel conformance program side by side, paired runs: `potlamp --image
//     conformance_k64.elf` against QEMU's mps2-an386 with -icount shift=0,align=off,sleep=off on
//     conformance_mps2.elf (goal: faster than QEMU).
// Arguments: [runs] (default 5) for the paired runs of 3; the board build must exist.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/engine/machine.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_processor.h"
#include "support/run_program.h"

namespace {

using potlamp::test::find_in_path;
using potlamp::test::ProgramResult;
using potlamp::test::run_program;
namespace sim = potlamp::sim;

const std::string kBuild = POTLAMP_BOARD_BUILD_DIR;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timed {
  ProgramResult result;
  double wall_s;
};

Timed timed_run(const std::string &program, const std::vector<std::string> &args) {
  const auto start = std::chrono::steady_clock::now();
  ProgramResult result = run_program(program, args, 3600);
  return {std::move(result), seconds_since(start)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void default_workload() {
  const Timed run = timed_run(POTLAMP_BIN, {"--image", kBuild + "/potlamp.elf", "--for", "1h", "--quiet"});
  if (run.result.exit_code != 0) {
    std::printf("default workload: potlamp exited with %d\n%s", run.result.exit_code, run.result.err.c_str());
    return;
  }
  std::printf(
      "default workload, --image potlamp.elf --for 1h: %.1f s wall, %.0f simulated seconds per wall second "
      "(goal >= 100)\n",
      run.wall_s, 3600.0 / run.wall_s);
}

void busy_code() {
  std::string error;
  const auto image = sim::image::ElfImage::read(kBuild + "/busy_loop_k64.elf", &error);
  if (!image) {
    std::printf("busy code: %s\n", error.c_str());
    return;
  }
  sim::Machine::instance().set_reset_state(sim::ResetState::power_on);
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.keep_history(false);
  sim::image::ImageProcessor core(*image);
  board.boot(core);
  const auto start = std::chrono::steady_clock::now();
  while (!core.ended() && board.now() < 600 * sim::kSecond) board.run_for(sim::kSecond);
  const double wall = seconds_since(start);
  std::printf(
      "busy code, busy_loop_k64.elf: %llu instructions in %.2f s wall (%.3f s simulated): %.1f M "
      "instructions per second (goal >= 50 M); exit status %d\n",
      static_cast<unsigned long long>(core.instructions()), wall, static_cast<double>(board.now()) / 1e9,
      static_cast<double>(core.instructions()) / wall / 1e6, core.exit_status().value_or(-1));
}

void conformance_against_qemu(unsigned runs) {
  const std::string qemu = find_in_path("qemu-system-arm");
  if (qemu.empty()) {
    std::printf("conformance: no qemu-system-arm on PATH\n");
    return;
  }
  std::vector<double> image_s, qemu_s;
  int image_status = 0, qemu_status = 0;
  bool image_finished = true;  // every image run printed the program's verdict line
  for (unsigned i = 0; i < runs; ++i) {
    const Timed a =
        timed_run(POTLAMP_BIN, {"--image", kBuild + "/conformance_k64.elf", "--for", "120s", "--quiet"});
    const Timed b =
        timed_run(qemu, {"-M", "mps2-an386", "-cpu", "cortex-m4", "-display", "none", "-monitor", "none",
                         "-serial", "stdio", "-semihosting-config", "enable=on,target=native", "-icount",
                         "shift=0,align=off,sleep=off", "-kernel", kBuild + "/conformance_mps2.elf"});
    image_s.push_back(a.wall_s);
    qemu_s.push_back(b.wall_s);
    image_status |= a.result.exit_code;
    image_finished = image_finished && a.result.out.find(" checks, 0 failed") != std::string::npos;
    qemu_status |= b.result.exit_code;
  }
  const double mi = median(image_s), mq = median(qemu_s);
  std::printf(
      "conformance program, median of %u paired runs: potlamp --image %.3f s (exit %d), QEMU mps2-an386 "
      "icount %.3f s (exit %d): image mode takes %.2fx QEMU's time (goal < 1)\n",
      runs, mi, image_status, mq, qemu_status, mi / mq);
  if (!image_finished)
    std::printf("  (the image runs did not finish the program: the figure does not count)\n");
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned runs = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 5;
  for (const char *file :
       {"potlamp.elf", "busy_loop_k64.elf", "conformance_k64.elf", "conformance_mps2.elf"}) {
    if (access((kBuild + "/" + file).c_str(), R_OK) != 0) {
      std::printf("no %s/%s: build the board first (cmake --preset board && cmake --build --preset board)\n",
                  kBuild.c_str(), file);
      return 2;
    }
  }
  default_workload();
  busy_code();
  conformance_against_qemu(runs);
  return 0;
}
