// The long form of the differential test: N random scenarios (tests/support/random_scenario.h)
// through potlamp --image potlamp.elf --compare-host, and the tally: how many agree, how many part
// within the code time before a read (by the input read), and how many part otherwise, with their
// seeds; and the largest lag of the image's reads and outputs behind the host build's in the runs
// that agree, the code time the image's firmware takes. A divergence within the code time is one
// that a stimulus just after a read of its input, or a task switch just before a tick, explains. Each
// divergence's report goes to standard error, after its seed.
//
//   build/host/compare_sweep [N [FIRST_SEED [POTLAMP [IMAGE]]]]    (700 scenarios from seed 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/random_scenario.h"
#include "support/run_program.h"

namespace {

// "at most 15.800 us" after `label`, in microseconds; -1 when absent.
double figure_after(const std::string &text, const std::string &label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size());
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned count = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 700;
  const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::string potlamp = argc > 3 ? argv[3] : POTLAMP_BIN;
  const std::string image = argc > 4 ? argv[4] : std::string(POTLAMP_BOARD_BUILD_DIR) + "/potlamp.elf";

  unsigned agree = 0;
  std::map<std::string, unsigned> code_time;  // by the input read
  std::vector<std::uint64_t> other;
  std::vector<std::uint64_t> failed;
  double read_lag = 0, output_lag = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    potlamp::test::TempFile scenario(potlamp::test::random_scenario(seed));
    const auto run = potlamp::test::run_program(
        potlamp, {"--image", image, "--compare-host", "--scenario", scenario.path()}, 600);
    if (run.exit_code == 0) {
      ++agree;
      read_lag = std::max(read_lag, figure_after(run.err, "reads came at most "));
      output_lag = std::max(output_lag, figure_after(run.err, "its outputs at most "));
    } else if (run.exit_code == 1 &&
               (run.err.find("within the code time before a read") != std::string::npos ||
                run.err.find("within the code time before a tick") != std::string::npos)) {
      std::string input = "a delay before a tick";
      for (const char *name : {"the button pin", "the potentiometer", "the console's receiver"})
        if (run.err.find("read " + std::string(name)) != std::string::npos) input = name;
      ++code_time[input];
      std::fprintf(stderr, "seed %llu:\n%s", static_cast<unsigned long long>(seed), run.err.c_str());
    } else if (run.exit_code == 1) {
      other.push_back(seed);
      std::fprintf(stderr, "seed %llu:\n%s", static_cast<unsigned long long>(seed), run.err.c_str());
    } else {
      failed.push_back(seed);
      std::fprintf(stderr, "seed %llu: exit %d\n%s", static_cast<unsigned long long>(seed), run.exit_code,
                   run.err.c_str());
    }
  }
  unsigned parted = 0;
  for (const auto &[input, n] : code_time) parted += n;
  std::printf("%u random scenarios from seed %llu: %u agree, %u part within the code time before a read",
              count, static_cast<unsigned long long>(first), agree, parted);
  for (const auto &[input, n] : code_time) std::printf(" (%s %u)", input.c_str(), n);
  std::printf(", %zu part otherwise, %zu did not run\n", other.size(), failed.size());
  for (const std::uint64_t seed : other)
    std::printf("  parts otherwise: seed %llu\n", static_cast<unsigned long long>(seed));
  std::printf(
      "where they agree, the image's reads came at most %.3f us after the host build's, its outputs at "
      "most %.3f us\n",
      read_lag, output_lag);
  return 0;
}
