// Image mode with a gdb client attached and no breakpoints, against image mode alone: the board
// image on `--for 300s`, in paired runs (one without, one with, in turns), whole processes timed
// from start to exit. The attached run's client connects to --gdb 0, continues the core at once
// and waits for the run's end ("W00"). Printed: each pair's wall times and ratio, and the median
// ratio (goal: within 10%, i.e. at most 1.10).
// Arguments: [rounds] (default 5), or "attached" to make one attached run and nothing else (for
// an outside timer). The board build must exist.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace {

using potlamp::test::run_program;
using potlamp::test::TempFile;

const std::string kImage = std::string(POTLAMP_BOARD_BUILD_DIR) + "/potlamp.elf";
constexpr const char *kFor = "300s";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One run with a client attached: true when the client saw the run end by itself.
bool attached_run() {
  TempFile err;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen(err.path().c_str(), "w", stderr);
    execl(POTLAMP_BIN, POTLAMP_BIN, "--image", kImage.c_str(), "--for", kFor, "--quiet", "--gdb", "0",
          nullptr);
    _exit(127);
  }
  const std::string marker = "gdb server on 127.0.0.1:";
  int port = 0;
  for (int i = 0; i < 10000 && port == 0; ++i) {
    const std::string text = err.contents();
    const std::size_t at = text.find(marker);
    if (at != std::string::npos && text.find(' ', at + marker.size()) != std::string::npos)
      port = std::atoi(text.c_str() + at + marker.size());
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool ended = false;
  if (port != 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
      const std::string go = "$c#63";
      (void)!write(fd, go.data(), go.size());
      std::string got;
      char buffer[256];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
      ended = got.find("$W00#") != std::string::npos;
    }
    close(fd);
  } else {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (access(kImage.c_str(), R_OK) != 0) {
    std::printf("no %s: cmake --preset board && cmake --build --preset board\n", kImage.c_str());
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "attached") return attached_run() ? 0 : 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf(
      "potlamp --image potlamp.elf --for %s --quiet, with a gdb client attached (--gdb 0, continued at "
      "once, no breakpoints) and without; wall seconds per whole run\n",
      kFor);
  std::printf("%5s %10s %10s %8s\n", "pair", "without", "attached", "ratio");
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    const auto plain = run_program(POTLAMP_BIN, {"--image", kImage, "--for", kFor, "--quiet"}, 3600);
    const double without = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const bool ok = attached_run();
    const double with = seconds_since(start);
    if (plain.exit_code != 0 || !ok) {
      std::printf("pair %d: a run failed (plain exit %d, attached %s)\n%s", i + 1, plain.exit_code,
                  ok ? "ok" : "failed", plain.err.c_str());
      return 1;
    }
    ratios.push_back(with / without);
    std::printf("%5d %10.3f %10.3f %8.3f\n", i + 1, without, with, with / without);
  }
  std::printf("median ratio attached/without: %.3f (goal: at most 1.10)\n", median(ratios));
  return 0;
}
