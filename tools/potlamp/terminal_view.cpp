/*
 * Alternates between running the simulated board for a slice of virtual time and waiting for keys,
 * so both happen on one thread. run() asks the pacer when a slice is due, then passes the bytes
 * read from the terminal through handle() to key(), which acts on the board, the pacer or the
 * view's own state. draw() collects that state into a BoardStatus, from which status_text() and
 * keys_text() build the two status lines without touching the board.
 */
#include "terminal_view.h"

#include <algorithm>
#include <cstdio>

#include "bsp.h"
#include "sim/adc_model.h"
#include "sim/board.h"
#include "sim/scenario_lines.h"
#include "terminal.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Serves both as the upper limit for the potentiometer and as the scale for converter codes, so
// the two stay in step.
constexpr std::uint32_t kFullScaleMv = 3300;
constexpr std::int64_t kPotStep = 100;
constexpr sim::Nanoseconds kHold = 500 * sim::kMillisecond;
constexpr sim::Nanoseconds kRelease = 20 * sim::kMillisecond;  // settle time after a release
constexpr unsigned kBounces = 8;
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kMessageTime = std::chrono::seconds(2);
// Caps each wait for keys, so that the loop gets back to the stop flag and the redraw even while
// paused or at a very slow speed.
constexpr auto kMaxPoll = std::chrono::milliseconds(50);
constexpr char kEscape = 0x1b;
constexpr char kCtrlS = 0x13;
constexpr char kCtrlQ = 0x11;

// 256-colour codes of the LEDs: green, orange, red, blue.
constexpr std::array<int, 4> kColours{46, 208, 196, 33};
constexpr std::array<char, 4> kLetters{'G', 'O', 'R', 'B'};

// Adding half the divisor rounds to the nearest millivolt: code 32768 gives 1650, and the top code
// 65535 gives 3300 rather than 3299.
std::uint32_t millivolts_of(std::uint16_t code) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(code) * kFullScaleMv + 32768) / 65536);
}

}  // namespace

std::string status_text(const BoardStatus &s) {
  std::string text = "LEDs";
  for (unsigned i = 0; i < 4; ++i) {
    text += ' ';
    text += kLetters[i];
    text += s.lit[i] ? "\033[1;38;5;" + std::to_string(kColours[i]) + "m\u25cf\033[0m" : "\033[2m\u25cb\033[0m";
  }
  char numbers[160];
  // The percentage is cut, not rounded: 1649 mV gives 164900 / 3300, shown as 49%.
  std::snprintf(numbers, sizeof numbers, "  pot %4u mV %3u%%  t %.3fs  speed %s", s.pot_mv,
                s.pot_mv * 100 / kFullScaleMv, static_cast<double>(s.now) / 1e9, speed_text(s.speed).c_str());
  text += numbers;
  // At max speed there is no factor to show, so the measured rate stands in, once it is above zero
  // and while time is running.
  if (s.speed.max() && s.measured > 0 && !s.paused) {
    std::snprintf(numbers, sizeof numbers, " (%.0fx)", s.measured);
    text += numbers;
  }
  if (s.xoff) text += "  \033[7mXOFF\033[0m";
  if (s.paused) text += "  \033[7mPAUSED\033[0m";
  if (!s.message.empty()) text += "  " + s.message;
  return text;
}

std::string keys_text(const BoardStatus &s) {
  if (s.typing) return "set the potentiometer, 0..3300 mV (Enter sets, Esc cancels): " + s.prompt + "_";
  // Short enough for an 80-column terminal: the line is drawn without wrapping and would be cut.
  return "\033[2mspace press  b bouncy  +/- 0-9 v pot  x xoff/xon  p pause  f s m speed  q quit\033[0m";
}

InteractiveBoard::InteractiveBoard(sim::Board &board, Pacer &pacer, Terminal &terminal)
    : board_(board), pacer_(pacer), terminal_(terminal) {}

void InteractiveBoard::say(std::string message) {
  message_ = std::move(message);
  message_until_ = Clock::now() + kMessageTime;
}

// Takes a signed value so that a step below zero can be clamped: '-' at 40 mV asks for -60 and
// gets 0. Because this clears the message, a caller that wants one shown must call say()
// afterwards.
void InteractiveBoard::set_pot(std::int64_t mv) {
  const auto clamped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(mv, 0, kFullScaleMv));
  board_.set_pot_millivolts(clamped);
  message_until_ = {};  // the status line shows the new value; an older message would contradict it
}

// The lockout counts in virtual time: a press at 1000 ms blocks others until 1520 ms, which takes
// longer on the wall clock at a slow speed. A refused press uses up no seed.
void InteractiveBoard::press(bool bouncy) {
  const sim::Nanoseconds now = board_.now();
  if (now < button_free_at_) {
    say("the button is still held");
    return;
  }
  sim::Bounce bounce;
  if (bouncy) {
    bounce.pulses = kBounces;
    bounce.seed = seed_++;
  }
  board_.press(now, kHold, bounce);
  button_free_at_ = now + kHold + kRelease;
  say(bouncy ? "bouncy press, seed " + std::to_string(bounce.seed) : "press");
}

// xoff_ records the last byte sent from here, not a state read back from the board; 'x' relies on
// it to choose the next byte.
void InteractiveBoard::send(std::uint8_t byte) {
  board_.uart_receive(byte);
  xoff_ = byte == sim::kXoff;
  say(xoff_ ? "XOFF sent" : "XON sent");
}

void InteractiveBoard::set_speed(Speed speed) {
  pacer_.set_speed(speed, board_.now());
  say("speed " + speed_text(speed));
}

// While a value is being typed, every key belongs to the prompt, so 'q' or space does nothing
// until Enter or Esc ends it.
void InteractiveBoard::key(char c) {
  if (typing_) {
    // Five digits at most keep the number within reach of std::stoul, which would throw on
    // overflow; the range check on Enter then turns down values such as 99999.
    if (c >= '0' && c <= '9' && typed_.size() < 5) {
      typed_ += c;
    } else if ((c == 0x7f || c == '\b') && !typed_.empty()) {
      typed_.pop_back();
    } else if (c == '\r' || c == '\n') {
      typing_ = false;
      if (!typed_.empty() && std::stoul(typed_) <= kFullScaleMv) {
        set_pot(std::stol(typed_));
        say("pot " + typed_ + " mV");
      } else if (!typed_.empty()) {
        say("pot takes 0..3300 mV");
      }
    } else if (c == kEscape) {
      typing_ = false;
    }
    return;
  }
  // Read back from the converter model on each key, so '+' and '-' step from the present setting
  // and no second copy has to be kept.
  const std::uint32_t pot = millivolts_of(sim::adc1_model().pot_code());
  const Speed speed = pacer_.speed();
  switch (c) {
    case ' ': press(false); break;
    case 'b': press(true); break;
    case '+': case '=': set_pot(static_cast<std::int64_t>(pot) + kPotStep); break;
    case '-': case '_': set_pot(static_cast<std::int64_t>(pot) - kPotStep); break;
    case 'v': typing_ = true; typed_.clear(); break;
    case 'x': send(xoff_ ? sim::kXon : sim::kXoff); break;
    case kCtrlS: send(sim::kXoff); break;
    case kCtrlQ: send(sim::kXon); break;
    case 'p':
      pacer_.pause(!pacer_.paused(), board_.now());
      say(pacer_.paused() ? "paused" : "running");
      break;
    case 'f': case '>':
      // The factor may be dereferenced only when the speed is not max, as max speed has none. From
      // max, 's' therefore drops to a fixed 1000x instead of halving.
      if (!speed.max()) set_speed(Speed{std::min(*speed.factor * 2, kMaxSpeed)});
      break;
    case 's': case '<':
      set_speed(Speed{speed.max() ? 1000.0 : std::max(*speed.factor / 2, kMinSpeed)});
      break;
    case 'm': set_speed(speed.max() ? Speed{1.0} : Speed{}); break;
    case 'q': quit_ = true; break;
    default:
      // Multiplying before dividing keeps the tenths exact: '5' gives 5 * 3300 / 10 = 1650 mV.
      if (c >= '0' && c <= '9') set_pot((c - '0') * kFullScaleMv / 10);
      break;
  }
}

void InteractiveBoard::handle(const std::string &keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The arrow keys up and down arrive as ESC [ A and ESC [ B.
    if (keys[i] == kEscape && i + 2 < keys.size() && keys[i + 1] == '[') {
      if (keys[i + 2] == 'A') key('+');
      if (keys[i + 2] == 'B') key('-');
      // Skips the whole sequence, whatever its last byte, so that an unused one such as ESC [ C
      // does not reach key() as letters. A lone Esc does reach it and cancels typing.
      i += 2;
      continue;
    }
    key(keys[i]);
  }
}

void InteractiveBoard::draw() {
  if (terminal_.resized()) terminal_.reserve_status_lines();
  // The measured speed over about a second, then from there on again.
  const auto wall = Clock::now();
  const std::chrono::duration<double> since = wall - rate_wall_;
  if (since.count() >= 1.0) {
    // Virtual nanoseconds become seconds before the division: 2.5 s simulated in 1.25 s of wall
    // time gives 2.
    measured_ = static_cast<double>(board_.now() - rate_virtual_) / 1e9 / since.count();
    rate_wall_ = wall;
    rate_virtual_ = board_.now();
  }
  BoardStatus s;
  for (unsigned i = 0; i < 4; ++i) s.lit[i] = board_.led_lit(static_cast<sim::Led>(i));
  s.pot_mv = millivolts_of(sim::adc1_model().pot_code());
  s.now = board_.now();
  s.speed = pacer_.speed();
  s.measured = measured_;
  s.paused = pacer_.paused();
  s.xoff = xoff_;
  if (Clock::now() < message_until_) s.message = message_;
  terminal_.draw_status(0, status_text(s));
  s.typing = typing_;
  s.prompt = typed_;
  terminal_.draw_status(1, keys_text(s));
}

void InteractiveBoard::run(const volatile std::sig_atomic_t &stop) {
  terminal_.reserve_status_lines();
  pacer_.start(board_.now());
  // Already due, so the first pass draws without waiting for a key.
  auto next_draw = Clock::now();
  while (stop == 0 && !quit_ && !board_.ended()) {
    if (terminal_.take_resumed()) {
      // Stopped with Ctrl-Z and continued: the time away is not caught up with.
      terminal_.reserve_status_lines();
      pacer_.start(board_.now());
      draw();
    }
    const auto now = Clock::now();
    const auto due = pacer_.due(board_.now());
    if (!pacer_.paused() && now >= due) board_.run_until(pacer_.slice_end(board_.now()));
    // Look at the keys until the next slice is due (not at all at max speed).
    auto wait = kMaxPoll;
    if (pacer_.speed().max() && !pacer_.paused()) {
      wait = std::chrono::milliseconds(0);
    } else if (!pacer_.paused()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pacer_.due(board_.now()) - Clock::now());
      // The slice just run may have overrun the next due time; the negative remainder then becomes
      // a zero wait.
      wait = std::clamp(left, std::chrono::milliseconds(0), kMaxPoll);
    }
    const std::string keys = terminal_.read_keys(wait);
    handle(keys);
    if (!keys.empty() || Clock::now() >= next_draw) {
      draw();
      next_draw = Clock::now() + kRedraw;
    }
  }
}

}  // namespace potlamp::tool
