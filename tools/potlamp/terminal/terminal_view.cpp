#include "terminal/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bsp.h"
#include "sim/board/board.h"
#include "sim/k64/adc_model.h"
#include "sim/scenario/scenario_lines.h"
#include "terminal/terminal.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFullScaleMv = 3300;
constexpr std::int64_t kPotStep = 100;
constexpr sim::Nanoseconds kHold = 500 * sim::kMillisecond;
constexpr sim::Nanoseconds kRelease = 20 * sim::kMillisecond;  // settle time after a release
constexpr unsigned kBounces = 8;
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kMessageTime = std::chrono::seconds(2);
constexpr auto kMaxPoll = std::chrono::milliseconds(50);
constexpr char kEscape = 0x1b;
constexpr char kCtrlS = 0x13;
constexpr char kCtrlQ = 0x11;

// 256-colour codes of the LEDs: green, orange, red, blue.
constexpr std::array<int, 4> kColours{46, 208, 196, 33};
constexpr std::array<char, 4> kLetters{'G', 'O', 'R', 'B'};

std::uint32_t millivolts_of(std::uint16_t code) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(code) * kFullScaleMv + 32768) / 65536);
}

// The percent the firmware's report prints for a converter code: adc_task scales readings by
// 100 / (resolution * BSP_ADC_POTENTIOMETER_MAX / reference), and the driver's scaled read
// rounds to nearest, halves up.
std::uint32_t reported_percent(std::uint16_t code) {
  constexpr std::uint32_t kResolution = 65536;  // LWADC_RESOLUTION: steps of a 16-bit conversion
  constexpr std::uint32_t kDenominator = kResolution * BSP_ADC_POTENTIOMETER_MAX / BSP_ADC_VREF_DEFAULT;
  return (100 * std::uint32_t{code} + kDenominator / 2) / kDenominator;
}

std::string styled(bool colour, const std::string &style, const std::string &text) {
  return colour ? "\033[" + style + "m" + text + "\033[0m" : text;
}

// A line made of parts, each with a rank: while the line is wider than the window, the part of
// the highest rank goes (the later one of equal rank first); rank 0 always stays.
struct Part {
  std::string text;
  int rank;
};

std::string fit(std::vector<Part> parts, std::size_t width) {
  const auto total = [&] {
    std::size_t columns = 0;
    for (const Part &part : parts) columns += display_width(part.text);
    return columns;
  };
  while (total() > width) {
    auto drop = parts.end();
    for (auto it = parts.begin(); it != parts.end(); ++it) {
      if (it->rank > 0 && (drop == parts.end() || it->rank >= drop->rank)) drop = it;
    }
    if (drop == parts.end()) break;
    parts.erase(drop);
  }
  std::string line;
  for (const Part &part : parts) line += part.text;
  return cut_to_width(line, width);
}

}  // namespace

std::string status_text(const BoardStatus &s, std::size_t width) {
  std::string leds = "LEDs";
  for (unsigned i = 0; i < 4; ++i) {
    leds += ' ';
    leds += kLetters[i];
    leds += s.lit[i] ? styled(s.colour, "1;38;5;" + std::to_string(kColours[i]), s.utf8 ? "\u25cf" : "*")
                     : styled(s.colour, "2", s.utf8 ? "\u25cb" : ".");
  }
  char text[160];
  std::vector<Part> parts{{leds, 0}};
  std::snprintf(text, sizeof text, "  pot %4u mV %3u%%", s.pot_mv, s.pot_percent);
  parts.push_back({text, 0});
  std::snprintf(text, sizeof text, "  t %.3fs", static_cast<double>(s.now) / 1e9);
  parts.push_back({text, 3});
  std::string speed = "  speed " + speed_text(s.speed);
  if (s.speed.max() && s.measured > 0 && !s.paused) {
    std::snprintf(text, sizeof text, " (%.0fx)", s.measured);
    speed += text;
  }
  parts.push_back({speed, 2});
  if (s.xoff) parts.push_back({"  " + styled(s.colour, "7", "XOFF"), 1});
  if (s.paused) parts.push_back({"  " + styled(s.colour, "7", "PAUSED"), 1});
  if (!s.message.empty()) parts.push_back({"  " + s.message, 4});
  return fit(std::move(parts), width);
}

std::string keys_text(const BoardStatus &s, std::size_t width) {
  if (s.typing) {
    const std::string value = s.prompt + "_";
    constexpr const char *kPrompts[] = {
        "set the potentiometer, 0..3300 mV (Enter sets, Esc cancels): ", "pot mV, Enter/Esc: ", "mV: "};
    for (const char *prompt : kPrompts) {
      if (display_width(prompt) + value.size() <= width) return prompt + value;
    }
    return cut_to_width("mV: " + value, width);
  }
  // As many keys as fit, in this order; the way out always.
  constexpr const char *kKeys[] = {"space press", "b bouncy", "+/- 0-9 v pot",
                                   "x xoff/xon",  "p pause",  "f s m speed"};
  const std::string quit = "q quit";
  std::string line;
  for (const char *key : kKeys) {
    const std::string next = line + key + "  ";
    if (display_width(next) + quit.size() > width) break;
    line = next;
  }
  return styled(s.colour, "2", cut_to_width(line + quit, width));
}

InteractiveBoard::InteractiveBoard(sim::Board &board, Pacer &pacer, Terminal &terminal)
    : board_(board),
      pacer_(pacer),
      terminal_(terminal),
      colour_(Terminal::colour()),
      utf8_(Terminal::utf8()) {}

void InteractiveBoard::say(std::string message) {
  message_ = std::move(message);
  message_until_ = Clock::now() + kMessageTime;
}

void InteractiveBoard::set_pot(std::int64_t mv) {
  const auto clamped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(mv, 0, kFullScaleMv));
  board_.set_pot_millivolts(clamped);
  message_until_ = {};  // the status line shows the new value; an older message would contradict it
}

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

void InteractiveBoard::send(std::uint8_t byte) {
  board_.uart_receive(byte);
  xoff_ = byte == sim::kXoff;
  say(xoff_ ? "XOFF sent" : "XON sent");
}

void InteractiveBoard::set_speed(Speed speed) {
  pacer_.set_speed(speed, board_.now());
  say("speed " + speed_text(speed));
}

void InteractiveBoard::key(char c) {
  if (typing_) {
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
  const std::uint32_t pot = millivolts_of(sim::adc1_model().pot_code());
  const Speed speed = pacer_.speed();
  switch (c) {
    case ' ':
      press(false);
      break;
    case 'b':
      press(true);
      break;
    case '+':
    case '=':
      set_pot(static_cast<std::int64_t>(pot) + kPotStep);
      break;
    case '-':
    case '_':
      set_pot(static_cast<std::int64_t>(pot) - kPotStep);
      break;
    case 'v':
      typing_ = true;
      typed_.clear();
      break;
    case 'x':
      send(xoff_ ? sim::kXon : sim::kXoff);
      break;
    case kCtrlS:
      send(sim::kXoff);
      break;
    case kCtrlQ:
      send(sim::kXon);
      break;
    case 'p':
      pacer_.pause(!pacer_.paused(), board_.now());
      say(pacer_.paused() ? "paused" : "running");
      break;
    case 'f':
    case '>':
      if (!speed.max()) set_speed(Speed{std::min(*speed.factor * 2, kMaxSpeed)});
      break;
    case 's':
    case '<':
      set_speed(Speed{speed.max() ? 1000.0 : std::max(*speed.factor / 2, kMinSpeed)});
      break;
    case 'm':
      set_speed(speed.max() ? Speed{1.0} : Speed{});
      break;
    case 'q':
      quit_ = true;
      break;
    default:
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
      i += 2;
      continue;
    }
    key(keys[i]);
  }
}

void InteractiveBoard::resume() {
  // The shell wrote below the console meanwhile; the time away is not caught up with.
  terminal_.reserve_status_lines();
  pacer_.start(board_.now());
}

void InteractiveBoard::draw() {
  // A continue noticed here first (the wait for keys ends with it) is laid out before anything
  // is drawn: the old status rows may hold the shell's text by now.
  if (terminal_.take_resumed()) {
    resume();
  } else if (terminal_.resized()) {
    terminal_.reserve_status_lines();
  }
  // The measured speed over about a second, then from there on again.
  const auto wall = Clock::now();
  const std::chrono::duration<double> since = wall - rate_wall_;
  if (since.count() >= 1.0) {
    measured_ = static_cast<double>(board_.now() - rate_virtual_) / 1e9 / since.count();
    rate_wall_ = wall;
    rate_virtual_ = board_.now();
  }
  BoardStatus s;
  for (unsigned i = 0; i < 4; ++i) s.lit[i] = board_.led_lit(static_cast<sim::Led>(i));
  const std::uint16_t code = sim::adc1_model().pot_code();
  s.pot_mv = millivolts_of(code);
  s.pot_percent = reported_percent(code);
  s.colour = colour_;
  s.utf8 = utf8_;
  s.now = board_.now();
  s.speed = pacer_.speed();
  s.measured = measured_;
  s.paused = pacer_.paused();
  s.xoff = xoff_;
  if (Clock::now() < message_until_) s.message = message_;
  // The last column stays empty (see Terminal::draw_status).
  const std::size_t width = terminal_.columns() > 1 ? terminal_.columns() - 1 : 0;
  terminal_.draw_status(0, status_text(s, width));
  s.typing = typing_;
  s.prompt = typed_;
  terminal_.draw_status(1, keys_text(s, width));
}

void InteractiveBoard::run(const StopFlag &stop) {
  terminal_.reserve_status_lines();
  pacer_.start(board_.now());
  auto next_draw = Clock::now();
  while (stop.load(std::memory_order_relaxed) == 0 && !quit_ && !board_.ended()) {
    // Before the next slice prints: after a resize the terminal has dropped the scroll region,
    // and console text would run into the old status rows.
    if (terminal_.take_resumed()) {
      resume();
      draw();
    } else if (terminal_.size_signalled()) {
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
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(pacer_.due(board_.now()) - Clock::now());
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
