// Image mode's speed, printed beside its goals (no pass or fail):
//  1. the firmware's default workload, `potlamp --image potlamp.elf --for 1h`: simulated seconds
//     per wall second (goal: at least 1000), and the same run with --trace and --vcd as a
//     multiple of its time (goal: at most 1.2);
//  2. the same ELF files on QEMU's mps2-an386 with -icount shift=0,align=off,sleep=off and in
//     image mode (bench/image_programs: code from 0, data from 0x20000000, in both boards'
//     memories): busy code (goal: at least 300 M instructions per second), store-heavy code and
//     an exception-heavy loop (goal: faster than QEMU). Each emulator's start-up is the time of a
//     program that ends at once, timed in the same rounds and taken off the others';
//  3. firmware-like busy code on the K64 image (busy_loop_k64.elf: calls, loads, stores), run in
//     this process: M instructions per second;
//  4. the engine's own floor on the same ELF files, in this process: Unicorn with no hook at all,
//     and with a block hook that only adds the block's count. Image mode counts every block the
//     core runs, so the second is as fast as it can get.
// Every figure is the median of paired rounds. Arguments: [rounds] (default 3) [potlamp program]
// (default: the one built beside this; another build's, for a before and after); the board build
// must exist, and QEMU's figures need qemu-system-arm.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/engine/machine.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_processor.h"
#include "sim/image/instruction_counter.h"
#include "sim/image/memory_map.h"
#include "sim/image/unicorn_core.h"
#include "sim/image/unicorn_library.h"
#include "support/run_program.h"

namespace {

using potlamp::test::find_in_path;
using potlamp::test::ProgramResult;
using potlamp::test::run_program;
namespace sim = potlamp::sim;

const std::string kBoard = POTLAMP_BOARD_BUILD_DIR;
const std::string kPrograms = IMAGE_SPEED_PROGRAMS;

// The steady clock does not jump when the system time is adjusted during a long run.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timed {
  ProgramResult result;
  double wall_s;
};

// The clock is read again only after run_program returns, so wall_s covers the whole call.
Timed timed_run(const std::string &program, const std::vector<std::string> &args) {
  const auto start = std::chrono::steady_clock::now();
  ProgramResult result = run_program(program, args, 3600);
  return {std::move(result), seconds_since(start)};
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: 1, 2, 3, 4 gives 2.5. The vector must not be empty; main keeps runs at 1 or more.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<std::string> potlamp_args(const std::string &elf, const std::vector<std::string> &more = {}) {
  std::vector<std::string> args{"--image", elf, "--for", "1h", "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> qemu_args(const std::string &elf) {
  return {"-M",
          "mps2-an386",
          "-cpu",
          "cortex-m4",
          "-display",
          "none",
          "-monitor",
          "none",
          "-serial",
          "stdio",
          "-semihosting-config",
          "enable=on,target=native",
          "-icount",
          "shift=0,align=off,sleep=off",
          "-kernel",
          elf};
}

// Runs an image in this process to its end (semihosting exit) or `limit`, on a fresh board.
struct InProcess {
  std::uint64_t instructions = 0;
  double wall_s = 0;
  int exit_status = -1;
};

InProcess run_in_process(const std::string &file, sim::Nanoseconds limit) {
  std::string error;
  const auto image = sim::image::ElfImage::read(file, &error);
  if (!image) {
    std::printf("%s: %s\n", file.c_str(), error.c_str());
    return {};
  }
  sim::Machine::instance().set_reset_state(sim::ResetState::power_on);
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.keep_history(false);
  sim::image::ImageProcessor core(*image);
  board.boot(core);
  const auto start = std::chrono::steady_clock::now();
  while (!core.ended() && board.now() < limit) board.run_for(sim::kSecond);
  return {core.instructions(), seconds_since(start), core.exit_status().value_or(-1)};
}

void default_workload(const std::string &potlamp, unsigned rounds) {
  char dir_template[] = "/tmp/potlamp_image_speed_XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    std::printf("default workload: no temporary folder for the trace\n");
    return;
  }
  const std::string elf = kBoard + "/potlamp.elf";
  const std::vector<std::string> outputs{"--trace", std::string(dir) + "/run.jsonl", "--vcd",
                                         std::string(dir) + "/run.vcd"};
  std::vector<double> plain, traced, ratio;
  bool failed = false;
  for (unsigned i = 0; i < rounds; ++i) {
    const Timed a = timed_run(potlamp, potlamp_args(elf));
    const Timed b = timed_run(potlamp, potlamp_args(elf, outputs));
    failed = failed || a.result.exit_code != 0 || b.result.exit_code != 0;
    if (failed) {
      std::printf("default workload: potlamp exited with %d / %d\n%s%s", a.result.exit_code,
                  b.result.exit_code, a.result.err.c_str(), b.result.err.c_str());
      break;
    }
    plain.push_back(a.wall_s);
    traced.push_back(b.wall_s);
    ratio.push_back(b.wall_s / a.wall_s);
  }
  std::filesystem::remove_all(dir);
  if (failed) return;
  std::printf(
      "default workload, --image potlamp.elf --for 1h: %.2f s wall, %.0f simulated s per wall s (goal >= "
      "1000)\n",
      median(plain), 3600.0 / median(plain));
  std::printf("  with --trace and --vcd: %.2f s wall, %.2fx the time without (goal <= 1.2)\n", median(traced),
              median(ratio));
}

struct Program {
  const char *name;
  const char *what;
  const char *goal;
};

void same_elf_against_qemu(const std::string &potlamp, unsigned rounds) {
  const std::string qemu = find_in_path("qemu-system-arm");
  const std::string startup = kPrograms + "/startup.elf";
  std::vector<double> image_startup, qemu_startup;
  for (unsigned i = 0; i < rounds; ++i) {
    image_startup.push_back(timed_run(potlamp, potlamp_args(startup)).wall_s);
    if (!qemu.empty()) qemu_startup.push_back(timed_run(qemu, qemu_args(startup)).wall_s);
  }
  const double image_start = median(image_startup);
  const double qemu_start = qemu.empty() ? 0 : median(qemu_startup);
  std::printf(
      "same ELF files, image mode against QEMU mps2-an386 -icount shift=0,align=off,sleep=off "
      "(median of %u rounds)\n",
      rounds);
  if (qemu.empty())
    std::printf(
        "  start-up and exit, taken off the figures below: potlamp %.1f ms (no qemu-system-arm on PATH)\n",
        image_start * 1e3);
  else
    std::printf("  start-up and exit, taken off the figures below: potlamp %.1f ms, QEMU %.1f ms\n",
                image_start * 1e3, qemu_start * 1e3);

  for (const Program &p : {Program{"busy", "busy code", "goal >= 300 M/s"},
                           Program{"stores", "store-heavy code", "goal: faster than QEMU"},
                           Program{"exceptions", "exception-heavy loop (SVC)", "goal: faster than QEMU"}}) {
    const std::string elf = kPrograms + "/" + p.name + ".elf";
    const InProcess counted = run_in_process(elf, 600 * sim::kSecond);
    if (counted.exit_status != 0) {
      std::printf("  %s: the program did not pass in image mode (exit status %d)\n", p.what,
                  counted.exit_status);
      continue;
    }
    std::vector<double> image_s, qemu_s;
    int image_status = 0, qemu_status = 0;
    for (unsigned i = 0; i < rounds; ++i) {
      const Timed a = timed_run(potlamp, potlamp_args(elf));
      image_status |= a.result.exit_code;
      image_s.push_back(std::max(a.wall_s - image_start, 1e-6));
      if (qemu.empty()) continue;
      const Timed b = timed_run(qemu, qemu_args(elf));
      qemu_status |= b.result.exit_code;
      qemu_s.push_back(std::max(b.wall_s - qemu_start, 1e-6));
    }
    const double n = static_cast<double>(counted.instructions);
    const double image_mips = n / median(image_s) / 1e6;
    std::printf("  %s, %s.elf, %.0f M instructions: image mode %.1f M/s in %.3f s (exit %d)", p.what, p.name,
                n / 1e6, image_mips, median(image_s), image_status);
    if (!qemu.empty()) {
      const double qemu_mips = n / median(qemu_s) / 1e6;
      std::printf(", QEMU %.1f M/s in %.3f s (exit %d): %.2fx QEMU's speed", qemu_mips, median(qemu_s),
                  qemu_status, image_mips / qemu_mips);
    }
    std::printf(" (%s)\n", p.goal);
  }
}

void firmware_like_busy_code() {
  const InProcess run = run_in_process(kBoard + "/busy_loop_k64.elf", 600 * sim::kSecond);
  if (run.wall_s <= 0) return;
  std::printf(
      "firmware-like busy code, busy_loop_k64.elf in this process: %.0f M instructions in %.2f s wall: %.0f "
      "M/s; exit status %d\n",
      static_cast<double>(run.instructions) / 1e6, run.wall_s,
      static_cast<double>(run.instructions) / run.wall_s / 1e6, run.exit_status);
}

// The engine alone on an image: flash, SRAM and the system control space as plain memory, the
// run ended by the program's semihosting call. With `count`, a block hook adds each block's
// instructions, as image mode's does on its common path.
struct EngineRun {
  std::uint64_t instructions = 0;
  double wall_s = 0;
};

void stop_at_interrupt(uc_engine *uc, std::uint32_t, void *) {
  sim::image::unicorn().emu_stop(uc);
}

struct BlockCount {
  sim::image::InstructionCounter counter;
  const sim::image::UnicornCore *core;
  std::uint64_t instructions = 0;
};

void count_block(uc_engine *, std::uint64_t address, std::uint32_t size, void *user) {
  auto *count = static_cast<BlockCount *>(user);
  count->instructions += count->counter.count(*count->core, static_cast<std::uint32_t>(address), size) &
                         ~sim::image::InstructionCounter::kSelfLoop;
}

EngineRun run_on_engine(const sim::image::ElfImage &image, bool count) {
  namespace im = sim::image;
  const im::UnicornLibrary &uc = im::unicorn();
  im::UnicornCore core;
  uc_engine *engine = core.engine();
  im::check_engine(uc.mem_map(engine, im::kFlash.base, im::kFlash.size, UC_PROT_READ | UC_PROT_EXEC), "map");
  im::check_engine(uc.mem_map(engine, im::kSram.base, im::kSram.size, UC_PROT_ALL), "map");
  im::check_engine(uc.mem_map(engine, 0xE0000000u, 0x100000u, UC_PROT_ALL), "map");
  for (const im::LoadSegment &s : image.segments())
    im::check_engine(uc.mem_write(engine, s.address, s.bytes.data(), s.bytes.size()), "load");
  BlockCount blocks{im::InstructionCounter(image.flash_bytes()), &core};
  uc_hook hook;
  im::check_engine(
      uc.hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(stop_at_interrupt), nullptr, 1, 0),
      "hook");
  if (count)
    im::check_engine(
        uc.hook_add(engine, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(count_block), &blocks, 1, 0),
        "hook");
  core.set_reg(UC_ARM_REG_MSP, image.initial_sp());
  const auto start = std::chrono::steady_clock::now();
  im::check_engine(uc.emu_start(engine, image.reset_pc() | 1u, 0xFFFFFFFEu, 0, 0), "run");
  return {blocks.instructions, seconds_since(start)};
}

void engine_floor(unsigned rounds) {
  std::printf("the engine alone on the same ELF files, in this process (median of %u rounds)\n", rounds);
  for (const char *name : {"busy", "stores"}) {
    const std::string file = kPrograms + "/" + name + ".elf";
    std::string error;
    const auto image = sim::image::ElfImage::read(file, &error);
    if (!image) {
      std::printf("  %s: %s\n", file.c_str(), error.c_str());
      continue;
    }
    std::vector<double> bare, counted;
    std::uint64_t instructions = 0;
    for (unsigned i = 0; i < rounds; ++i) {
      bare.push_back(run_on_engine(*image, false).wall_s);
      const EngineRun run = run_on_engine(*image, true);
      counted.push_back(run.wall_s);
      instructions = run.instructions;
    }
    const double n = static_cast<double>(instructions);
    std::printf("  %s.elf: no hook %.0f M/s; a block hook that only counts %.0f M/s\n", name,
                n / median(bare) / 1e6, n / median(counted) / 1e6);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned rounds = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 3;
  for (const std::string &file : {kBoard + "/potlamp.elf", kBoard + "/busy_loop_k64.elf"}) {
    if (access(file.c_str(), R_OK) != 0) {
      std::printf("no %s: build the board first (cmake --preset board && cmake --build --preset board)\n",
                  file.c_str());
      return 2;
    }
  }
  if (access((kPrograms + "/startup.elf").c_str(), R_OK) != 0) {
    std::printf("no %s/startup.elf: the benchmark's programs need arm-none-eabi-gcc\n", kPrograms.c_str());
    return 2;
  }
  const std::string potlamp = argc > 2 ? argv[2] : POTLAMP_BIN;
  default_workload(potlamp, rounds);
  same_elf_against_qemu(potlamp, rounds);
  firmware_like_busy_code();
  engine_floor(rounds);
  return 0;
}
