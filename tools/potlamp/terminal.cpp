#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace potlamp::tool {

bool Terminal::available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

Terminal::Terminal() {
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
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
  if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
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
