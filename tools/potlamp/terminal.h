// The terminal of the interactive board: keys one at a time without echo (and Ctrl-S / Ctrl-Q
// as keys, not as the terminal's own flow control), its size, and a scroll region above two
// status lines. The terminal's settings and the whole screen come back when the object goes,
// and also when the program dies of a fatal signal (which is then raised again, so that the
// program still ends as the crash it was).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <termios.h>

namespace potlamp::tool {

class Terminal {
 public:
  // True when standard input and output are both terminals.
  static bool available();

  Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  ~Terminal();

  // Waits up to `timeout` for input; returns the bytes that arrived (none on timeout).
  std::string read_keys(std::chrono::milliseconds timeout);

  static constexpr unsigned kStatusLines = 2;

  // Keeps the last rows for the status lines: the rows above them scroll. Call again after a resize.
  void reserve_status_lines();
  // Draws `text` (which may hold colour codes) on status line `line` (0 or 1), cut at the
  // window's edge, the cursor left where it was.
  void draw_status(unsigned line, const std::string &text);
  // True when the window changed size since the status lines were reserved.
  bool resized() const;
  // True once after the program was stopped (Ctrl-Z) and continued: the lines must be reserved again.
  bool take_resumed();
  unsigned rows() const { return rows_; }

 private:
  void query_size(unsigned *rows, unsigned *columns) const;

  bool raw_ = false;
  bool handlers_ = false;  // the fatal-signal handlers are installed
  unsigned rows_ = 24;
  unsigned columns_ = 80;
};

}  // namespace potlamp::tool
