#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>

namespace potlamp::tool {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// For the fatal-signal handler, which may use only async-signal-safe calls.
termios saved_settings{};
volatile std::sig_atomic_t settings_changed = 0;
struct sigaction previous[std::size(kFatalSignals)];

void restore_and_die(int signal_number) {
  if (settings_changed != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    constexpr char kWholeScreen[] = "\033[r\r\n";
    (void)!write(STDOUT_FILENO, kWholeScreen, sizeof kWholeScreen - 1);
  }
  // SA_RESETHAND has made the default action current: raised again, the signal ends the program.
  raise(signal_number);
}

}  // namespace

bool Terminal::available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

Terminal::Terminal() {
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  // The handlers come first, so that no moment passes with raw settings and nothing to undo them.
  settings_changed = 1;
  struct sigaction action {};
  action.sa_handler = restore_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &previous[i]);
  handlers_ = true;

  termios raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keys at once, not echoed; Ctrl-C stays a signal
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));    // Ctrl-S / Ctrl-Q reach us; Enter reads as '\r'
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

Terminal::~Terminal() {
  // The whole screen scrolls again; the status lines are cleared and the cursor left on the first.
  std::printf("\033[r\033[%u;1H\033[J", rows_ - kStatusLines + 1);
  std::fflush(stdout);
  if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  settings_changed = 0;
  if (!handlers_) return;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &previous[i], nullptr);
}

std::string Terminal::read_keys(std::chrono::milliseconds timeout) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  std::string keys;
  if (poll(&in, 1, static_cast<int>(timeout.count())) <= 0) return keys;
  char buffer[64];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) keys.assign(buffer, static_cast<std::size_t>(n));
  return keys;
}

void Terminal::query_size(unsigned *rows, unsigned *columns) const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 2 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  }
}

bool Terminal::resized() const {
  unsigned rows = rows_;
  unsigned columns = columns_;
  query_size(&rows, &columns);
  return rows != rows_ || columns != columns_;
}

void Terminal::reserve_status_lines() {
  query_size(&rows_, &columns_);
  // Setting the region homes the cursor: put it back at the bottom of the region, where the
  // console text goes on as on a plain terminal.
  const unsigned last = rows_ - kStatusLines;
  std::printf("\033[1;%ur\033[%u;1H", last, last);
  std::fflush(stdout);
}

void Terminal::draw_status(unsigned line, const std::string &text) {
  // Save the cursor, draw without line wrap, restore.
  std::printf("\0337\033[?7l\033[%u;1H\033[2K%s\033[0m\033[?7h\0338", rows_ - kStatusLines + 1 + line, text.c_str());
  std::fflush(stdout);
}

}  // namespace potlamp::tool
