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

namespace {

using namespace std::chrono_literals;

std::string shell(const std::string &command) {
  std::string out;
  std::FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of its own with one pane (110x30 unless told) running `command`, then
// "EXIT=<status>".
class Pane {
 public:
  explicit Pane(const std::string &command, unsigned columns = 110, unsigned rows = 30) {
    static int count = 0;
    socket_ = "potlamp_test_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " \"" + command +
         "; echo EXIT=\\$?; sleep 60\"");
  }
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string &args) const { return shell("tmux -L " + socket_ + " " + args); }
  std::string screen() const { return tmux("capture-pane -p -t t"); }
  std::string screen_with_colours() const { return tmux("capture-pane -p -e -t t"); }
  void keys(const std::string &keys) const { tmux("send-keys -t t " + keys); }

  // Waits up to `timeout` for the screen to satisfy `holds`; returns the last screen seen.
  std::string wait(const std::function<bool(const std::string &)> &holds, std::chrono::milliseconds timeout = 5s) const {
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
std::string console_part(const std::string &screen) { return screen.substr(0, screen.rfind("LEDs ")); }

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
    EXPECT_TRUE(std::regex_search(coloured, lit) || std::regex_search(coloured, dark)) << led << "\n" << coloured;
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
  EXPECT_NE(pane.wait_for("Actual Voltage(mV) =  3299", 3s).find("Actual Voltage(mV) =  3299"), std::string::npos);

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
  EXPECT_NE(pane.wait_for("pot 1750 mV").find("pot 1750 mV"), std::string::npos) << "keys are not read after fg";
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
