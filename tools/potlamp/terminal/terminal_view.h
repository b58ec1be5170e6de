// The interactive board: run on a terminal without --for, the console text scrolls as the board
// prints it and two status lines show the four LEDs in their colours, the potentiometer, the
// virtual time and the speed, and the keys:
//
//   space  press the button (held 500 ms)      b      bouncy press (8 bounces, a new seed each time)
//   + -    potentiometer up/down 100 mV (also the arrow keys up/down)
//   0..9   potentiometer to 0%..90%            v      type a value in mV, Enter sets it
//   x      XOFF, again XON (Ctrl-S and Ctrl-Q send them too)
//   p      pause/resume                        f s    faster/slower (x2), m max speed / 1x
//   q      quit (Ctrl-C too)
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "run/pacing.h"
#include "run/run_signals.h"
#include "sim/engine/virtual_time.h"

namespace potlamp::sim {
class Board;
}

namespace potlamp::tool {

// What the status lines show.
struct BoardStatus {
  std::array<bool, 4> lit{};  // green, orange, red, blue
  std::uint32_t pot_mv = 0;
  std::uint32_t pot_percent = 0;  // as the firmware's report prints it
  sim::Nanoseconds now = 0;
  Speed speed;
  double measured = 0;  // virtual seconds per wall second lately, shown at max speed
  bool paused = false;
  bool xoff = false;
  bool typing = false;  // after 'v': the value typed so far is in `prompt`
  std::string prompt;
  std::string message;  // the last action, for a moment
  bool colour = true;   // false under NO_COLOR: no colour or other styling codes
  bool utf8 = true;     // false in a locale of another character set: ASCII marks ('*' lit, '.' dark)
};

// The first status line, with colour codes: "LEDs G● O○ R● B○  pot 1650 mV  50%  t 1.234s  1x",
// at most `width` columns wide: the message, the time, the speed and the XOFF/PAUSED marks go
// in turn while it is wider; the LEDs and the potentiometer stay.
std::string status_text(const BoardStatus &status, std::size_t width);
// The second: as many keys as fit, `q quit` always, or the prompt while a value is typed.
std::string keys_text(const BoardStatus &status, std::size_t width);

class Terminal;

class InteractiveBoard {
 public:
  InteractiveBoard(sim::Board &board, Pacer &pacer, Terminal &terminal);
  // Runs until q, Ctrl-C (`stop`) or the end of input.
  void run(const StopFlag &stop);

 private:
  void handle(const std::string &keys);
  void key(char c);
  void set_pot(std::int64_t mv);
  void press(bool bouncy);
  void send(std::uint8_t byte);
  void set_speed(Speed speed);
  void say(std::string message);
  // After a stop and continue (Ctrl-Z, fg): the status lines again, pacing from now.
  void resume();
  void draw();

  sim::Board &board_;
  Pacer &pacer_;
  Terminal &terminal_;
  bool colour_;
  bool utf8_;
  bool quit_ = false;
  bool typing_ = false;
  std::string typed_;
  bool xoff_ = false;
  std::uint64_t seed_ = 1;
  sim::Nanoseconds button_free_at_ = 0;  // a press cannot start while the last is held
  std::string message_;
  std::chrono::steady_clock::time_point message_until_{};
  // The measured speed: virtual and wall time at the start of the current measurement.
  std::chrono::steady_clock::time_point rate_wall_{};
  sim::Nanoseconds rate_virtual_ = 0;
  double measured_ = 0;
};

}  // namespace potlamp::tool
