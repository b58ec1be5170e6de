#include "terminal/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace potlamp::tool {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// For the signal handlers, which may use only async-signal-safe calls.
termios saved_settings{};
termios raw_settings{};
volatile std::sig_atomic_t settings_changed = 0;
volatile std::sig_atomic_t resumed = 0;
volatile std::sig_atomic_t window_changed = 0;
// Gives the whole screen back: scrolling region reset (which homes the cursor, so it is saved and
// restored around), status lines cleared, cursor on the first of them. Written by
// reserve_status_lines(), so that a handler only has to write() it.
char leave_screen[64] = "\0337\033[r\0338";
volatile std::sig_atomic_t leave_length = 8;

void give_screen_back() {
  (void)!write(STDOUT_FILENO, leave_screen, static_cast<std::size_t>(leave_length));
}
struct sigaction previous[std::size(kFatalSignals)];
struct sigaction previous_stop {};
struct sigaction previous_continue {};
struct sigaction previous_winch {};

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

// Continued after any stop (a SIGSTOP from elsewhere included): the shell may have changed the
// settings and written over the status lines meanwhile.
void continued(int) {
  if (settings_changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  resumed = 1;
}

void window_resized(int) {
  window_changed = 1;
}

}  // namespace

bool Terminal::available() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !dumb();
}

bool Terminal::dumb() {
  const char *term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

bool Terminal::colour() {
  const char *no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
}

bool Terminal::utf8() {
  // The program runs in the "C" locale; the user's is looked at and set back at once.
  const char *current = setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char *codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

Terminal::Terminal() {
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  // The handlers come first, so that no moment passes with raw settings and nothing to undo them.
  settings_changed = 1;
  struct sigaction action {};
  action.sa_handler = restore_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &action, &previous[i]);
  handlers_ = true;

  termios &raw = raw_settings;
  raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keys at once, not echoed; Ctrl-C stays a signal
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));   // Ctrl-S / Ctrl-Q reach us; Enter reads as '\r'
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  // SA_RESTART keeps a write of console text that one of these signals interrupts from failing;
  // the wait for keys is a poll(), which a signal ends at once all the same, so the screen is
  // laid out again without delay.
  struct sigaction stop {};
  stop.sa_handler = stop_and_resume;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous_stop);
  struct sigaction resume {};
  resume.sa_handler = continued;
  resume.sa_flags = SA_RESTART;
  sigemptyset(&resume.sa_mask);
  sigaction(SIGCONT, &resume, &previous_continue);
  struct sigaction winch {};
  winch.sa_handler = window_resized;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &previous_winch);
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
  sigaction(SIGCONT, &previous_continue, nullptr);
  sigaction(SIGWINCH, &previous_winch, nullptr);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &previous[i], nullptr);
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

bool Terminal::size_signalled() const {
  return window_changed != 0;
}

bool Terminal::resized() const {
  if (window_changed != 0) return true;
  unsigned rows = rows_;
  unsigned columns = columns_;
  query_size(&rows, &columns);
  return rows != rows_ || columns != columns_;
}

void Terminal::reserve_status_lines() {
  window_changed = 0;
  query_size(&rows_, &columns_);
  const unsigned last = rows_ - kStatusLines;
  // With the whole screen scrolling again (resetting the region homes the cursor, so it is saved
  // around that): clear from the cursor down, which takes old status lines wherever a resize
  // left them; go down two rows with IND, which scrolls at the bottom and keeps the column, and
  // back up, so that the status rows are free; then the region above them.
  std::printf("\0337\033[r\0338\033[J\033D\033D\033[2A\0337\033[1;%ur\0338", last);
  std::fflush(stdout);
  leave_length = 0;
  leave_length =
      std::snprintf(leave_screen, sizeof leave_screen, "\0337\033[r\0338\033[%u;1H\033[J", last + 1);
}

void Terminal::draw_status(unsigned line, const std::string &text) {
  // Save the cursor, draw without line wrap, restore. The last column stays empty: some
  // terminals wrap, or leave the cursor pending, once a character lands there.
  const std::string shown = cut_to_width(text, columns_ > 1 ? columns_ - 1 : 0);
  std::printf("\0337\033[?7l\033[%u;1H\033[2K%s\033[0m\033[?7h\0338", rows_ - kStatusLines + 1 + line,
              shown.c_str());
  std::fflush(stdout);
}

namespace {

// Length of the control sequence (ESC [ ... final byte) at `at`, or 0 when none starts there.
std::size_t control_sequence_at(const std::string &text, std::size_t at) {
  if (text[at] != '\033' || at + 1 >= text.size() || text[at + 1] != '[') return 0;
  std::size_t end = at + 2;
  while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7e)) ++end;
  return end < text.size() ? end + 1 - at : text.size() - at;
}

bool continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t display_width(const std::string &text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t skip = control_sequence_at(text, i); skip > 0) {
      i += skip;
    } else {
      columns += continuation_byte(text[i]) ? 0 : 1;
      ++i;
    }
  }
  return columns;
}

std::string cut_to_width(const std::string &text, std::size_t columns) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t skip = control_sequence_at(text, i); skip > 0) {
      out.append(text, i, skip);
      i += skip;
      continue;
    }
    if (!continuation_byte(text[i])) {
      if (used == columns) {
        // Full: later colour codes are kept (a reset must still reach the terminal), text not.
        ++i;
        while (i < text.size() && continuation_byte(text[i])) ++i;
        continue;
      }
      ++used;
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace potlamp::tool
