// The terminal of the interactive board: keys one at a time without echo (and Ctrl-S / Ctrl-Q
// as keys, not as the terminal's own flow control), its size, and a scroll region above two
// status lines. The terminal's settings and the whole screen come back when the object goes,
// and also when the program dies of a fatal signal (which is then raised again, so that the
// program still ends as the crash it was). A window resize (SIGWINCH) and a continue after a stop
// (SIGCONT) are noticed, so that the status lines are laid out again.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

namespace potlamp::tool {

class Terminal {
 public:
  // True when standard input and output are both terminals, and not dumb ones (TERM=dumb), which
  // have no cursor movement or scroll region for the status lines.
  static bool available();
  static bool dumb();
  // False when NO_COLOR is set to anything but the empty text (no-color.org).
  static bool colour();
  // Whether the locale's characters are UTF-8 (LC_ALL, LC_CTYPE, LANG as the C library reads them).
  static bool utf8();

  Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  ~Terminal();

  // Waits up to `timeout` for input; returns the bytes that arrived (none on timeout).
  std::string read_keys(std::chrono::milliseconds timeout);

  static constexpr unsigned kStatusLines = 2;

  // Keeps the last rows for the status lines: the rows above them scroll. The cursor stays where
  // the console text goes on (moved up only when the status lines need its row), and whatever is
  // below it, old status lines included, is cleared. Call again after a resize or a continue.
  void reserve_status_lines();
  // Draws `text` (which may hold colour codes) on status line `line` (0 or 1), cut short of the
  // window's last column, the cursor left where it was.
  void draw_status(unsigned line, const std::string &text);
  // True when the window changed size since the status lines were reserved.
  bool resized() const;
  // True when a SIGWINCH came since then: cheap enough to ask before every slice of the run.
  bool size_signalled() const;
  // True once after the program was stopped (Ctrl-Z, SIGSTOP) and continued: the lines must be
  // reserved again.
  bool take_resumed();
  unsigned rows() const { return rows_; }
  unsigned columns() const { return columns_; }

 private:
  void query_size(unsigned *rows, unsigned *columns) const;

  bool raw_ = false;
  bool handlers_ = false;  // the fatal-signal handlers are installed
  unsigned rows_ = 24;
  unsigned columns_ = 80;
};

// Columns `text` takes on the screen: UTF-8 characters, one column each; colour codes none.
std::size_t display_width(const std::string &text);
// `text` cut to at most `columns` columns, its colour codes kept.
std::string cut_to_width(const std::string &text, std::size_t columns);

}  // namespace potlamp::tool
