// potlamp without --for on a terminal is the interactive board: it puts the terminal into raw
// mode and must give the user's settings back however it ends: the quit key, Ctrl-C, SIGTERM,
// or a crash. Each case runs potlamp on a pseudo-terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

enum class End { quit_key, ctrl_c, sigterm, crash };

struct EndCase {
  const char *name;
  End end;
};

void PrintTo(const EndCase &c, std::ostream *os) {
  *os << c.name;
}

// potlamp on a pseudo-terminal; the test holds the terminal's slave side open to read its
// settings at any time, also after potlamp has gone.
class PtyRun {
 public:
  PtyRun() {
    // The system's default settings of a new terminal: canonical input, echo, Ctrl-C a signal.
    // The child waits for a byte on `go` before it starts potlamp, so that those settings are
    // read before potlamp can change them.
    winsize size{24, 80, 0, 0};
    int go[2];
    if (pipe(go) != 0) return;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(126);
      execl(POTLAMP_BIN, "potlamp", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(go[0]);
    if (pid_ > 0) {
      slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
      tcgetattr(slave_, &before_);
      (void)!write(go[1], "g", 1);
    }
    close(go[1]);
  }
  PtyRun(const PtyRun &) = delete;
  PtyRun &operator=(const PtyRun &) = delete;
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0 && slave_ >= 0; }
  pid_t pid() const { return pid_; }
  const termios &before() const { return before_; }
  termios now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void type(const std::string &keys) { (void)!write(master_, keys.data(), keys.size()); }

  // Reads what potlamp writes (so that it never blocks on a full terminal) until `done` holds.
  template <typename Done>
  bool pump_until(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (done()) return true;
      pollfd in{master_, POLLIN, 0};
      if (poll(&in, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return done();
  }
  bool raw() const { return (now().c_lflag & ICANON) == 0; }
  bool wait_exit(std::chrono::milliseconds limit) {
    const bool exited = pump_until(
        [this] {
          if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
          return exited_;
        },
        limit);
    drain();
    return exited;
  }
  // What the program wrote just before it ended may still sit in the terminal's buffer.
  void drain() {
    pollfd in{master_, POLLIN, 0};
    char buffer[4096];
    while (poll(&in, 1, 0) > 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int status() const { return status_; }
  const std::string &output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

class TerminalRestore : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalRestore, SettingsComeBackHoweverTheBoardEnds) {
  const EndCase c = GetParam();
  PtyRun run;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.pump_until([&] { return run.raw(); }, std::chrono::seconds(5)))
      << "the interactive board never took the terminal; it wrote:\n"
      << run.output();
  // Let the board run a little, printing its start-up on the terminal.
  run.pump_until([] { return false; }, std::chrono::milliseconds(300));

  switch (c.end) {
    case End::quit_key:
      run.type("q");
      break;
    case End::ctrl_c:
      run.type("\x03");
      break;
    case End::sigterm:
      kill(run.pid(), SIGTERM);
      break;
    case End::crash:
      kill(run.pid(), SIGSEGV);
      break;
  }
  ASSERT_TRUE(run.wait_exit(std::chrono::seconds(5))) << "potlamp did not end";

  const termios after = run.now();
  EXPECT_EQ(after.c_lflag, run.before().c_lflag);
  EXPECT_EQ(after.c_iflag, run.before().c_iflag);
  EXPECT_EQ(after.c_oflag, run.before().c_oflag);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  if (c.end == End::crash) {
    // Still reported as the crash it was.
    EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGSEGV) << run.status();
  } else {
    EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0) << run.status();
  }
  // The scroll region is reset: the whole screen scrolls again.
  EXPECT_NE(run.output().rfind("\033[r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Interactive, TerminalRestore,
                         ::testing::Values(EndCase{"QuitKey", End::quit_key}, EndCase{"CtrlC", End::ctrl_c},
                                           EndCase{"Sigterm", End::sigterm}, EndCase{"Crash", End::crash}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
