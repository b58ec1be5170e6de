// The interactive board as a person uses it: potlamp on a terminal (a tmux pane), keys sent with
// send-keys, the screen read with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"

namespace {

using namespace std::chrono_literals;

std::string shell_quiet(const std::string &command) {
  return potlamp::support::shell(command + " 2>/dev/null");
}

bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// A tmux server of its own with one pane (110x30 unless told) running `command`, then
// "EXIT=<status>".
class Pane {
 public:
  explicit Pane(const std::string &command, unsigned columns = 110, unsigned rows = 30) {
    static int count = 0;
    socket_ = "potlamp_test_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    // A UTF-8 locale, as a terminal's usually is, whatever the test's own (a case sets another).
    tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " \"export LC_ALL=C.UTF-8; " + command + "; echo EXIT=\\$?; sleep 60\"");
  }
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string &args) const { return shell_quiet("tmux -L " + socket_ + " " + args); }
  std::string screen() const { return tmux("capture-pane -p -t t"); }
  std::string screen_with_colours() const { return tmux("capture-pane -p -e -t t"); }
  void keys(const std::string &keys) const { tmux("send-keys -t t " + keys); }

  // Waits up to `timeout` for the screen to satisfy `holds`; returns the last screen seen.
  std::string wait(const std::function<bool(const std::string &)> &holds,
                   std::chrono::milliseconds timeout = 5s) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string s = screen();
    while (!holds(s) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
      s = screen();
    }
    return s;
  }
  std::string wait_for(const std::string &text, std::chrono::milliseconds timeout = 5s) const {
    return wait([&](const std::string &s) { return s.find(text) != std::string::npos; }, timeout);
  }

 private:
  std::string socket_;
};

// The first status line, "LEDs G● O○ R● B○  pot ...".
std::string status(const std::string &screen) {
  const std::size_t at = screen.rfind("LEDs ");
  return at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
}

double virtual_time(const std::string &screen) {
  std::smatch m;
  const std::string line = status(screen);
  return std::regex_search(line, m, std::regex(" t ([0-9.]+)s ")) ? std::stod(m[1]) : -1;
}

// The console text above the status lines.
std::string console_part(const std::string &screen) {
  return screen.substr(0, screen.rfind("LEDs "));
}

std::vector<std::string> rows_of(const std::string &screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// A console line as a terminal shows it (tabs to the next multiple of 8, trailing blanks gone),
// every digit as 0, so that a report of another reading has the same shape.
std::string as_shown(const std::string &line) {
  std::string shown;
  for (const char c : line) {
    if (c == '\t') {
      shown.append(8 - shown.size() % 8, ' ');
    } else if (c >= '0' && c <= '9') {
      shown += '0';
    } else if (c != '\r') {
      shown += c;
    }
  }
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

// Every line the firmware prints in its first 20 seconds at the default potentiometer setting.
const std::vector<std::string> &firmware_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    std::istringstream in(shell_quiet(std::string(POTLAMP_BIN) + " --for 20s"));
    for (std::string line; std::getline(in, line);) all.push_back(as_shown(line));
    return all;
  }();
  return lines;
}

// The rows above the status lines that are neither firmware text nor a prefix of it (the line
// being printed): text that landed on top of another line, or stale status lines. `also_fine`
// tells the rows of a shell in the same pane.
std::vector<std::string> garbled_rows(const std::string &screen,
                                      const std::function<bool(const std::string &)> &also_fine = nullptr) {
  std::vector<std::string> garbled;
  for (const std::string &row : rows_of(console_part(screen))) {
    if (row.empty() || (also_fine && also_fine(row))) continue;
    bool known = false;
    for (const std::string &line : firmware_lines()) known = known || line.starts_with(as_shown(row));
    if (!known) garbled.push_back(row);
  }
  return garbled;
}

std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

#define SKIP_WITHOUT_TMUX() \
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed"

TEST(InteractiveBoard, ShowsTheBoardAndTakesEveryKey) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN) + " --pot 1V");
  std::string s = pane.wait_for(" push_button_task created!!");
  ASSERT_NE(s.find("LEDs "), std::string::npos) << s;
  EXPECT_NE(status(s).find("pot 1000 mV  30%"), std::string::npos) << s;
  EXPECT_NE(status(s).find("speed 1x"), std::string::npos) << s;
  EXPECT_NE(s.find("space press"), std::string::npos) << s;

  // Each LED in its colour when lit, dim when dark; the chase changes them.
  const std::string coloured = pane.screen_with_colours();
  for (const auto &[led, colour] : {std::pair{"G", "46"}, {"O", "208"}, {"R", "196"}, {"B", "33"}}) {
    const std::regex lit(std::string(led) + "(\033\\[[0-9;]*m)*\033\\[38;5;" + colour + "m\u25cf");
    const std::regex dark(std::string(led) + "(\033\\[[0-9;]*m)*\u25cb");
    EXPECT_TRUE(std::regex_search(coloured, lit) || std::regex_search(coloured, dark)) << led << "\n"
                                                                                       << coloured;
  }
  const std::string leds = status(s).substr(0, 20);
  s = pane.wait([&](const std::string &now) { return status(now).substr(0, 20) != leds; }, 2s);
  EXPECT_NE(status(s).substr(0, 20), leds) << "the LEDs never changed";

  // The potentiometer: a step, a decade, a typed value.
  pane.keys("+");
  EXPECT_NE(status(pane.wait_for("pot 1100 mV")).find("pot 1100 mV  33%"), std::string::npos);
  pane.keys("9");
  EXPECT_NE(status(pane.wait_for("pot 2970 mV")).find("pot 2970 mV  90%"), std::string::npos);
  pane.keys("v 3 3 0 0");
  EXPECT_NE(pane.wait_for("0..3300 mV (Enter sets").find(": 3300_"), std::string::npos);
  pane.keys("Enter");
  EXPECT_NE(status(pane.wait_for("pot 3300 mV")).find("pot 3300 mV 100%"), std::string::npos);
  // The next report reads the new voltage.
  EXPECT_NE(pane.wait_for("Actual Voltage(mV) =  3299", 3s).find("Actual Voltage(mV) =  3299"),
            std::string::npos);

  // A clean press and a bouncy one, each confirmed by the debounce.
  pane.keys("Space");
  s = pane.wait_for("In Push button", 3s);
  EXPECT_NE(s.find("In Push button"), std::string::npos) << s;
  std::this_thread::sleep_for(600ms);  // the button is held for 500 ms of virtual time
  pane.keys("b");
  EXPECT_NE(pane.wait_for("bouncy press, seed 1").find("bouncy press, seed 1"), std::string::npos);

  // XOFF holds the console; XON lets it go on.
  pane.keys("x");
  s = pane.wait_for("XOFF sent");
  const double held_at = virtual_time(s);
  s = pane.wait([&](const std::string &now) { return virtual_time(now) > held_at + 1.5; }, 4s);
  const std::string held = console_part(s);
  s = pane.wait([&](const std::string &now) { return virtual_time(now) > held_at + 2.5; }, 4s);
  EXPECT_EQ(console_part(s), held) << "console output went on while XOFF held it";
  pane.keys("x");
  s = pane.wait([&](const std::string &now) { return console_part(now) != held; }, 3s);
  EXPECT_NE(console_part(s), held) << "console output did not resume after XON";
  EXPECT_NE(status(s).find("XON sent"), std::string::npos) << s;

  // Pause stops virtual time; resume lets it run.
  pane.keys("p");
  s = pane.wait_for("PAUSED");
  const double paused_at = virtual_time(s);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(virtual_time(pane.screen()), paused_at);
  pane.keys("p");
  s = pane.wait([&](const std::string &now) { return virtual_time(now) > paused_at; }, 2s);
  EXPECT_EQ(status(s).find("PAUSED"), std::string::npos) << s;

  // Faster, slower, max and back.
  pane.keys("f");
  EXPECT_NE(status(pane.wait_for("speed 2x ")).find("speed 2x"), std::string::npos);
  pane.keys("s s");
  EXPECT_NE(status(pane.wait_for("speed 0.5x")).find("speed 0.5x"), std::string::npos);
  pane.keys("m");
  EXPECT_NE(status(pane.wait_for("speed max")).find("speed max"), std::string::npos);
  pane.keys("m");
  EXPECT_NE(status(pane.wait_for("speed 1x ")).find("speed 1x"), std::string::npos);

  // q quits cleanly and gives the whole screen back.
  pane.keys("q");
  s = pane.wait_for("EXIT=");
  EXPECT_NE(s.find("EXIT=0"), std::string::npos) << s;
  EXPECT_EQ(s.find("LEDs "), std::string::npos) << s;
  EXPECT_EQ(s.find("space press"), std::string::npos) << s;
}

// The status lines are drawn without wrapping, so on a standard 80-column terminal whatever does
// not fit is cut off: the key line must fit whole, the way out included.
TEST(InteractiveBoard, TheKeyLineFitsAnEightyColumnTerminal) {
  SKIP_WITHOUT_TMUX();
  Pane pane(POTLAMP_BIN, 80, 24);
  const std::string s = pane.wait_for("q quit", 3s);
  EXPECT_NE(s.find("space press"), std::string::npos) << s;
  EXPECT_NE(s.find("q quit"), std::string::npos) << s;
  pane.keys("q");
  EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

// The percent beside the voltage is the one the firmware's next report prints: rounded, as the
// driver's scaled read rounds (2500 mV is 76.26 %, where the voltage's share truncated is 75 %).
TEST(InteractiveBoard, ShowsThePercentTheFirmwareReports) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN) + " --pot 2.5V");
  const std::string s = pane.wait_for("ADC reading(in%) =  76", 3s);
  EXPECT_NE(s.find("ADC reading(in%) =  76"), std::string::npos) << s;
  EXPECT_NE(status(s).find("pot 2500 mV  76%"), std::string::npos) << s;
}

// Narrower windows drop the less needed parts of the lines, never the way out, and leave the
// last column empty.
TEST(InteractiveBoard, NarrowWindowsKeepTheWayOutAndLeaveTheLastColumnEmpty) {
  SKIP_WITHOUT_TMUX();
  const auto columns_of = [](const std::string &row) {
    std::size_t n = 0;
    for (const char c : row) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
  };
  for (const unsigned columns : {79u, 60u, 40u}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    Pane pane(POTLAMP_BIN, columns, 20);
    const std::string s = pane.wait_for(" push_button_task created!!");
    const auto rows = rows_of(s);
    ASSERT_GE(rows.size(), 20u) << s;
    const std::string led = "(\u25cf|\u25cb)";
    const std::regex start("^LEDs G" + led + " O" + led + " R" + led + " B" + led + "  pot 1650 mV  50%");
    EXPECT_TRUE(std::regex_search(rows[18], start)) << s;
    EXPECT_TRUE(rows[19].ends_with("q quit")) << s;
    EXPECT_TRUE(rows[19].starts_with("space press")) << s;
    EXPECT_LT(columns_of(rows[18]), columns) << rows[18];
    EXPECT_LT(columns_of(rows[19]), columns) << rows[19];
    pane.keys("q");
    EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
  }
}

// After a resize the status lines are on the new last rows, once, and the console text goes on
// where it was, over no other line.
TEST(InteractiveBoard, AResizeLaysTheStatusLinesOutAgainOverNoConsoleText) {
  SKIP_WITHOUT_TMUX();
  Pane pane(POTLAMP_BIN, 100, 30);
  pane.wait_for("------- ADC Task ends");
  for (const auto &[columns, rows] : {std::pair{70u, 20u}, {110u, 36u}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    pane.tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    const auto laid_out = [&, rows = rows](const std::string &now) {
      const auto r = rows_of(now);
      return r.size() >= rows && r[rows - 2].starts_with("LEDs ") && r[rows - 1].ends_with("q quit");
    };
    std::string s = pane.wait(laid_out, 3s);
    ASSERT_TRUE(laid_out(s)) << s;
    // A report printed after the resize.
    const double resized_at = virtual_time(s);
    s = pane.wait([&](const std::string &now) { return virtual_time(now) > resized_at + 1.5; }, 4s);
    EXPECT_EQ(count_of(s, "LEDs "), 1u) << s;
    EXPECT_EQ(garbled_rows(s), std::vector<std::string>{}) << s;
  }
  pane.keys("q");
  EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

// NO_COLOR: the status lines carry no colour or other style; LC_ALL=C: ASCII marks; TERM=dumb: no status
// lines at all (a dumb terminal has no cursor movement), the console text as on a pipe.
TEST(InteractiveBoard, NoColorLeavesOutEveryStyleAndADumbTerminalGetsNoStatusLines) {
  SKIP_WITHOUT_TMUX();
  {
    Pane pane("env NO_COLOR=1 " + std::string(POTLAMP_BIN));
    const std::string s = pane.wait_for(" push_button_task created!!");
    EXPECT_TRUE(std::regex_search(status(s), std::regex("^LEDs G(\u25cf|\u25cb) O"))) << s;
    const std::string coloured = pane.screen_with_colours();
    const std::size_t at = coloured.rfind("LEDs ");
    ASSERT_NE(at, std::string::npos) << coloured;
    EXPECT_EQ(coloured.find('\033', at), std::string::npos) << coloured.substr(at);
    pane.keys("q");
    EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
  }
  {
    // A locale of another character set than UTF-8: ASCII marks for the LEDs.
    Pane pane("env LC_ALL=C " + std::string(POTLAMP_BIN));
    const std::string s = pane.wait_for(" push_button_task created!!");
    EXPECT_TRUE(std::regex_search(status(s), std::regex("^LEDs G[*.] O[*.] R[*.] B[*.]  pot"))) << s;
    pane.keys("q");
    EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
  }
  {
    Pane pane("env TERM=dumb " + std::string(POTLAMP_BIN));
    std::string s = pane.wait_for(" push_button_task created!!");
    ASSERT_NE(s.find(" push_button_task created!!"), std::string::npos) << s;
    EXPECT_EQ(s.find("LEDs "), std::string::npos) << s;
    EXPECT_EQ(s.find("space press"), std::string::npos) << s;
    pane.keys("C-c");
    EXPECT_NE(pane.wait_for("EXIT=").find("EXIT=0"), std::string::npos);
  }
}

TEST(InteractiveBoard, CtrlCEndsItLikeQ) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN));
  pane.wait_for("LEDs ");
  pane.keys("C-c");
  const std::string s = pane.wait_for("EXIT=");
  EXPECT_NE(s.find("EXIT=0"), std::string::npos) << s;
  EXPECT_EQ(s.find("LEDs "), std::string::npos) << s;
}

TEST(InteractiveBoard, CtrlZGivesTheShellItsTerminalAndFgTakesItBack) {
  SKIP_WITHOUT_TMUX();
  // A prompt of our own, so the test can tell when the shell has the terminal again.
  Pane pane("env PS1=ready\\> bash --norc -i");
  pane.keys(std::string("'") + POTLAMP_BIN + "' Enter");
  std::string s = pane.wait([](const std::string &now) { return virtual_time(now) >= 0.5; });
  const double stopped_at = virtual_time(s);
  pane.keys("C-z");
  s = pane.wait_for("Stopped");
  EXPECT_NE(s.find("Stopped"), std::string::npos) << s;
  EXPECT_EQ(s.find("LEDs "), std::string::npos) << s;
  std::this_thread::sleep_for(1500ms);
  pane.keys("fg Enter");
  s = pane.wait_for("LEDs ");
  ASSERT_NE(s.find("LEDs "), std::string::npos) << s;
  // The time it was stopped is not run through at once afterwards.
  EXPECT_LT(virtual_time(s), stopped_at + 1.0) << s;
  pane.keys("+");
  EXPECT_NE(pane.wait_for("pot 1750 mV").find("pot 1750 mV"), std::string::npos)
      << "keys are not read after fg";
  // The console goes on below what the shell printed meanwhile, over none of it, and the status
  // lines are drawn once.
  const double resumed_at = virtual_time(pane.screen());
  s = pane.wait([&](const std::string &now) { return virtual_time(now) > resumed_at + 1.5; }, 4s);
  EXPECT_EQ(count_of(s, "LEDs "), 1u) << s;
  const auto shell_row = [](const std::string &row) {
    return row.starts_with("ready>") || row.starts_with("[1]+") || row.find("potlamp") != std::string::npos;
  };
  EXPECT_EQ(garbled_rows(s, shell_row), std::vector<std::string>{}) << s;
  pane.keys("q");
  // Keys typed before the shell prompts again would still go to the board.
  s = pane.wait([](const std::string &now) {
    const std::size_t fg = now.rfind("ready>fg");
    return fg != std::string::npos && now.find("ready>", fg + 1) != std::string::npos;
  });
  ASSERT_EQ(s.find("LEDs "), std::string::npos) << s;
  pane.keys("'stty -a' Enter");
  s = pane.wait_for("icanon");
  EXPECT_NE(s.find(" icanon"), std::string::npos) << s;
  EXPECT_NE(s.find(" echo "), std::string::npos) << s;
}

TEST(InteractiveBoard, PipedItRunsPacedWithoutTheStatusLines) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN) + " | cat");
  std::string s = pane.wait_for(" push_button_task created!!");
  ASSERT_NE(s.find(" push_button_task created!!"), std::string::npos) << s;
  pane.keys("+");
  std::this_thread::sleep_for(300ms);
  s = pane.screen();
  EXPECT_EQ(s.find("LEDs "), std::string::npos) << s;
  EXPECT_EQ(s.find("space press"), std::string::npos) << s;
  // Paced to the wall clock: the report of set-up at once, the next one a second later.
  const auto reports = [](const std::string &screen) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = screen.find("In ADC Task", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(reports(s), 1u) << s;
  s = pane.wait([&](const std::string &now) { return reports(now) == 2; }, 3s);
  EXPECT_EQ(reports(s), 2u) << s;
}

TEST(ProgressBar, ALongRunOnATerminalShowsVirtualTimeAndSpeed) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN) + " --for 100s --speed 50 >/dev/null");
  std::string s = pane.wait_for("of 100s", 3s);
  EXPECT_TRUE(std::regex_search(s, std::regex(R"(\[#+-+\] [0-9.]+s of 100s +[0-9.]+%  speed [0-9]+x)"))) << s;
  s = pane.wait_for("EXIT=", 5s);
  EXPECT_NE(s.find("EXIT=0"), std::string::npos) << s;
  EXPECT_EQ(s.find("of 100s"), std::string::npos) << "the bar was not cleared:\n" << s;
}

// A trace on standard error (--trace -) would be drawn over by the board and the bar: the
// interactive board refuses it, a bounded run writes the trace without a bar.
TEST(TraceOnStandardError, IsRefusedByTheInteractiveBoardAndDrawsNoProgressBar) {
  SKIP_WITHOUT_TMUX();
  Pane board(std::string(POTLAMP_BIN) + " --trace -");
  std::string s = board.wait_for("EXIT=");
  EXPECT_NE(s.find("EXIT=2"), std::string::npos) << s;
  EXPECT_NE(s.find("--trace -: the trace would write over the interactive board"), std::string::npos) << s;
  // Paced, the trace comes line by line as the run goes.
  Pane bounded(std::string(POTLAMP_BIN) + " --for 100s --speed 10 --trace - --trace-events line >/dev/null");
  s = bounded.wait_for("\"event\":\"line\"", 3s);
  EXPECT_NE(s.find("\"event\":\"line\""), std::string::npos) << s;
  EXPECT_EQ(s.find("EXIT="), std::string::npos) << s;
  EXPECT_EQ(s.find("of 100s"), std::string::npos) << s;
}

TEST(ProgressBar, SharesTheTerminalWithTheConsoleOnTheLastRow) {
  SKIP_WITHOUT_TMUX();
  Pane pane(std::string(POTLAMP_BIN) + " --for 100s --speed 50");
  std::string s = pane.wait_for("of 100s", 3s);
  // The bar is on the pane's last row (the 30th), the console text scrolls above it.
  std::vector<std::string> rows;
  std::istringstream in(s);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 30u) << s;
  EXPECT_NE(rows[29].find(" of 100s"), std::string::npos) << s;
  EXPECT_NE(s.find("In ADC Task"), std::string::npos) << s;
  s = pane.wait_for("EXIT=", 5s);
  EXPECT_NE(s.find("EXIT=0"), std::string::npos) << s;
  EXPECT_EQ(s.find("of 100s"), std::string::npos) << "the bar was not cleared:\n" << s;
}

}  // namespace
