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

// For the signal handlers, which may use only async-signal-safe calls.
termios saved_settings{};
termios raw_settings{};
volatile std::sig_atomic_t settings_changed = 0;
volatile std::sig_atomic_t resumed = 0;
// Gives the whole screen back: scrolling region reset (which homes the cursor, so it is saved and
// restored around), status lines cleared, cursor on the first of them. Written by
// reserve_status_lines(), so that a handler only has to write() it.
char leave_screen[64] = "\0337\033[r\0338";
volatile std::sig_atomic_t leave_length = 8;

void give_screen_back() { (void)!write(STDOUT_FILENO, leave_screen, static_cast<std::size_t>(leave_length)); }
struct sigaction previous[std::size(kFatalSignals)];
struct sigaction previous_stop{};

void restore_and_die(int signal_number) {
  if (settings_changed != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    give_screen_back();
  }
  // SA_RESETHAND has made the default action current: raised again, the signal ends the program.
  raise(signal_number);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped, and we take it again after.
void stop_and_resume(int) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  give_screen_back();
  kill(getpid(), SIGSTOP);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  resumed = 1;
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

  termios &raw = raw_settings;
  raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keys at once, not echoed; Ctrl-C stays a signal
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));    // Ctrl-S / Ctrl-Q reach us; Enter reads as '\r'
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  struct sigaction stop {};
  stop.sa_handler = stop_and_resume;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous_stop);
}

bool Terminal::take_resumed() {
  const bool was = resumed != 0;
  resumed = 0;
  return was;
}

Terminal::~Terminal() {
  std::fflush(stdout);
  give_screen_back();
  if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  settings_changed = 0;
  if (!handlers_) return;
  sigaction(SIGTSTP, &previous_stop, nullptr);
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
  leave_length = 0;
  leave_length = std::snprintf(leave_screen, sizeof leave_screen, "\0337\033[r\0338\033[%u;1H\033[J", last + 1);
}

void Terminal::draw_status(unsigned line, const std::string &text) {
  // Save the cursor, draw without line wrap, restore.
  std::printf("\0337\033[?7l\033[%u;1H\033[2K%s\033[0m\033[?7h\0338", rows_ - kStatusLines + 1 + line, text.c_str());
  std::fflush(stdout);
}

}  // namespace potlamp::tool
