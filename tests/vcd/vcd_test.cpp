// The --vcd file as other tools read it: sigrok-cli (PulseView's library) sees every pin change
// of the trace, every handler run and task run as a pulse, and decodes the console from the TX
// line; GTKWave's reader keeps the running task's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_program.h"
#include "support/shell.h"

namespace potlamp::test {
namespace {

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command (standard error dropped).
std::string shell_quiet(const std::string &command) {
  return potlamp::support::shell(command + " 2>/dev/null");
}

struct Edge {
  std::uint64_t t;
  bool level;
  bool operator==(const Edge &) const = default;
};

void PrintTo(const Edge &e, std::ostream *os) {
  *os << e.t << (e.level ? ":1" : ":0");
}

// The changes of each signal in a VCD as sigrok writes it ("#t 0! 1\"" lines), by name.
std::map<std::string, std::vector<Edge>> read_sigrok_vcd(const std::string &text) {
  std::map<std::string, std::string> names;  // identifier -> name
  std::map<std::string, std::vector<Edge>> edges;
  std::istringstream in(text);
  std::string token;
  std::uint64_t t = 0;
  while (in >> token) {
    if (token == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      names[id] = name;
      edges[name];
    } else if (token[0] == '#') {
      t = std::stoull(token.substr(1));
    } else if ((token[0] == '0' || token[0] == '1') && names.count(token.substr(1))) {
      edges[names[token.substr(1)]].push_back({t, token[0] == '1'});
    }
  }
  return edges;
}

// Every line starts low, so each high in sigrok's list (its level at 0 included) is a rise.
std::size_t rising(const std::vector<Edge> &edges) {
  std::size_t n = 0;
  for (const Edge &e : edges) n += e.level ? 1 : 0;
  return n;
}

// One run with a bouncy press, written as VCD (1 us) and trace.
class VcdRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scenario_ = new TempFile("1s press 600ms bounce 6 seed 3\n3s end\n");
    vcd_ = new TempFile;
    trace_ = new TempFile;
    result_ = new ProgramResult(run_program(
        POTLAMP_BIN, {"--scenario", scenario_->path(), "--vcd", vcd_->path(), "--trace", trace_->path()}));
    std::istringstream in(trace_->contents());
    std::string line;
    while (std::getline(in, line)) trace_events_.push_back(nlohmann::json::parse(line));
  }
  static void TearDownTestSuite() {
    delete scenario_;
    delete vcd_;
    delete trace_;
    delete result_;
    trace_events_.clear();
  }
  void SetUp() override {
    ASSERT_EQ(result_->exit_code, 0) << result_->err;
    if (!have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  }

  // The trace's changes of one pin, at the VCD's 1 us resolution.
  static std::vector<Edge> trace_pin(const char *port, unsigned pin) {
    std::vector<Edge> edges;
    for (const auto &e : trace_events_) {
      if (e["event"] == "pin" && e["port"] == port && e["pin"] == pin)
        edges.push_back({e["t_ns"].get<std::uint64_t>() / 1000, e["high"]});
    }
    return edges;
  }

  static inline TempFile *scenario_ = nullptr;
  static inline TempFile *vcd_ = nullptr;
  static inline TempFile *trace_ = nullptr;
  static inline ProgramResult *result_ = nullptr;
  static inline std::vector<nlohmann::json> trace_events_;
};

TEST_F(VcdRun, SigrokSeesEveryPinChangeHandlerRunAndTaskRunOfTheTrace) {
  TempFile copy;
  shell_quiet("sigrok-cli -i " + vcd_->path() + " -I vcd -O vcd -o " + copy.path());
  const auto signals = read_sigrok_vcd(copy.contents());
  for (const char *name :
       {"PTE6_green", "PTE7_orange", "PTE8_red", "PTE9_blue", "PTC6_button", "PTC4_UART1_TX", "console_byte",
        "PORTC_irq", "SysTick", "main", "adc_task", "push_button_task", "_mqx_idle_task"}) {
    EXPECT_TRUE(signals.count(name)) << name << " missing in\n" << copy.contents().substr(0, 2000);
  }
  if (!signals.count("PTE6_green")) return;

  // sigrok gives the level at 0 first; the trace lists changes only.
  const auto changes = [&](const std::string &name) {
    std::vector<Edge> e = signals.at(name);
    e.erase(e.begin());
    return e;
  };
  EXPECT_EQ(changes("PTE6_green"), trace_pin("E", 6));
  EXPECT_EQ(changes("PTE8_red"), trace_pin("E", 8));
  EXPECT_EQ(changes("PTE9_blue"), trace_pin("E", 9));
  const auto button = trace_pin("C", 6);
  EXPECT_GT(button.size(), 10u);  // the press and its bounce
  EXPECT_EQ(changes("PTC6_button"), button);

  // Handlers and task runs take no virtual time; each still shows as a pulse of its own.
  std::map<std::string, std::size_t> runs;
  std::size_t port_c = 0;
  std::size_t ticks = 0;
  for (const auto &e : trace_events_) {
    // sigrok keeps no sample at the file's last time stamp, the run's end: a handler that starts
    // there shows in the file but not in sigrok's list.
    if (e["t_ns"] >= 3'000'000'000u) continue;
    if (e["event"] == "task") runs[e["name"]] += 1;
    if (e["event"] == "irq" && e["active"] == true) {
      port_c += e["vector"] == 77 ? 1 : 0;
      ticks += e["vector"] == 15 ? 1 : 0;
    }
  }
  EXPECT_GT(port_c, 0u);
  EXPECT_EQ(rising(signals.at("PORTC_irq")), port_c);
  EXPECT_EQ(rising(signals.at("SysTick")), ticks);
  for (const char *task : {"main", "push_button_task", "adc_task"}) {
    EXPECT_EQ(rising(signals.at(task)), runs[task]) << task;
  }
}

TEST_F(VcdRun, SigrokDecodesTheConsoleFromTheTxLine) {
  const std::string decoded_text = shell_quiet(
      "sigrok-cli -i " + vcd_->path() + " -I vcd -P uart:rx=PTC4_UART1_TX:baudrate=115200 -A uart=rx-data");
  std::string bytes;
  std::istringstream in(decoded_text);
  std::string label, hex;
  while (in >> label >> hex) bytes.push_back(static_cast<char>(std::stoul(hex, nullptr, 16)));
  // The transmitter sends an idle frame when it is enabled, so the decoder frames the very first
  // character: every byte matches from the first.
  EXPECT_EQ(bytes, result_->out);
}

// The signals of a VCD as potlamp writes it: each identifier's value after every time stamp.
struct VcdFile {
  std::map<std::string, std::string> ids;  // name -> identifier
  std::map<std::string, char> initial;     // identifier -> value at 0, after the changes at 0
  // Per time stamp, the values set there.
  std::vector<std::pair<std::uint64_t, std::map<std::string, char>>> steps;
  std::uint64_t last_time = 0;
};

VcdFile read_vcd(const std::string &text) {
  VcdFile vcd;
  std::istringstream in(text);
  std::string token;
  bool in_dump = false;
  while (in >> token) {
    if (token == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      vcd.ids[name] = id;
    } else if (token == "$dumpvars") {
      in_dump = true;
    } else if (token == "$end") {
      in_dump = false;
    } else if (token[0] == '#') {
      vcd.last_time = std::stoull(token.substr(1));
      if (vcd.last_time > 0) vcd.steps.push_back({vcd.last_time, {}});
    } else if (token.size() > 1 && (token[0] == '0' || token[0] == '1' || token[0] == 'z')) {
      // Changes at 0 follow the dump without a time stamp of their own.
      if (in_dump || vcd.steps.empty()) {
        vcd.initial[token.substr(1)] = token[0];
      } else {
        vcd.steps.back().second[token.substr(1)] = token[0];
      }
    }
  }
  return vcd;
}

// LED pins float until their task sets them up as outputs (for ever when the set-up failed);
// the button pin until its pull-up is on. sigrok reads the file without a warning.
TEST(Vcd, PinsThatNothingDrivesAreDrawnFloatingAndTheFileEndsAtTheRunsEnd) {
  TempFile file;
  const ProgramResult run =
      run_program(POTLAMP_BIN, {"--for", "1s", "--fail", "lwgpio_init@1", "--vcd", file.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const VcdFile vcd = read_vcd(file.contents());
  EXPECT_EQ(vcd.last_time, 1'000'000u);
  const auto ever_set = [&](const std::string &name) {
    std::string values;
    for (const auto &[t, changes] : vcd.steps) {
      const auto it = changes.find(vcd.ids.at(name));
      if (it != changes.end()) values += it->second;
    }
    return values;
  };
  for (const char *pin : {"PTE6_green", "PTE7_orange", "PTE8_red", "PTE9_blue", "PTC6_button"}) {
    EXPECT_EQ(vcd.initial.at(vcd.ids.at(pin)), 'z') << pin;
  }
  // lwgpio_init's first call is the green LED task's: its pin floats for the whole run.
  EXPECT_EQ(ever_set("PTE6_green"), "");
  EXPECT_EQ(ever_set("PTE8_red").substr(0, 2), "01");  // set up lit, then the first chase step
  EXPECT_EQ(ever_set("PTC6_button"), "1");             // the pull-up
  if (have("sigrok-cli")) {
    EXPECT_EQ(shell_quiet("sigrok-cli -i " + file.path() + " -I vcd -O vcd -o /dev/null 2>&1"), "");
  }
}

// The running task's number, one wire a bit, names the task whose own line is high, wherever
// the drawing has settled (a switch and back within one unit is folded per signal, drawn a unit
// late, so only a state that lasts longer than that is compared).
TEST(Vcd, TheTaskNumberWiresNameTheTaskWhoseLineIsHigh) {
  TempFile file;
  ASSERT_EQ(run_program(POTLAMP_BIN, {"--for", "500ms", "--vcd", file.path()}).exit_code, 0);
  const VcdFile vcd = read_vcd(file.contents());
  const std::vector<std::string> tasks = {"_mqx_init_task", "main",       "green_led", "red_led",
                                          "blue_led",       "orange_led", "adc_task",  "push_button_task",
                                          "_mqx_idle_task"};
  std::map<std::string, char> value = vcd.initial;
  std::size_t checked = 0;
  for (std::size_t i = 0; i + 1 < vcd.steps.size(); ++i) {
    for (const auto &[id, v] : vcd.steps[i].second) value[id] = v;
    if (vcd.steps[i + 1].first - vcd.steps[i].first <= 2) continue;
    unsigned number = 0;
    for (unsigned b = 0; b < 4; ++b)
      number |= (value[vcd.ids.at("task_number_bit" + std::to_string(b))] == '1') << b;
    unsigned high = 0;
    for (unsigned k = 0; k < tasks.size(); ++k) {
      if (value[vcd.ids.at(tasks[k])] == '1') high = high == 0 ? k + 1 : 99;
    }
    EXPECT_EQ(number, high) << "at " << vcd.steps[i].first;
    checked += high != 0;
  }
  EXPECT_GT(checked, 100u);
}

TEST(Vcd, GtkwaveReadsTheRunningTaskName) {
  if (!have("vcd2fst") || !have("fst2vcd")) GTEST_SKIP() << "GTKWave's vcd2fst is not installed";
  TempFile vcd, fst;
  ASSERT_EQ(run_program(POTLAMP_BIN,
                        {"--for", "300ms", "--vcd", vcd.path(), "--vcd-timescale", "1ns", "--vcd-task-names"})
                .exit_code,
            0);
  shell_quiet("vcd2fst " + vcd.path() + " " + fst.path());
  const std::string back = shell_quiet("fst2vcd " + fst.path());
  EXPECT_NE(back.find("$var string"), std::string::npos) << back.substr(0, 1500);
  for (const char *value : {"\nsmain ", "\nsadc_task ", "\nsgreen_led ", "\ns_mqx_idle_task "}) {
    EXPECT_NE(back.find(value), std::string::npos) << value;
  }
}

TEST(Vcd, IsTheSameForTheSameRunAndExactInNanoseconds) {
  TempFile a, b, exact, trace;
  const std::vector<std::string> args = {"--for", "1s", "--pot", "1V"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return run_program(POTLAMP_BIN, all).exit_code;
  };
  ASSERT_EQ(with({"--vcd", a.path()}), 0);
  ASSERT_EQ(with({"--vcd", b.path()}), 0);
  EXPECT_EQ(a.contents(), b.contents());
  ASSERT_EQ(with({"--vcd", exact.path(), "--vcd-timescale", "1ns", "--trace", trace.path()}), 0);
  EXPECT_NE(exact.contents().find("$timescale 1ns $end"), std::string::npos);
  // The red LED pin's first change, at the time the trace gives to the nanosecond.
  std::istringstream in(trace.contents());
  std::string line;
  std::uint64_t red = 0;
  while (std::getline(in, line) && red == 0) {
    const auto e = nlohmann::json::parse(line);
    if (e["event"] == "pin" && e["port"] == "E" && e["pin"] == 8) red = e["t_ns"];
  }
  ASSERT_GT(red, 0u);
  const std::string text = exact.contents();
  const std::size_t block = text.find("\n#" + std::to_string(red) + "\n");
  ASSERT_NE(block, std::string::npos);
  const std::string changes = text.substr(block + 1, text.find("\n#", block + 1) - block);
  EXPECT_NE(changes.find("\n1#\n"), std::string::npos) << changes;
}

// 2,000 edges 1 ns apart fall in three 1 us units: each signal is drawn at most once a unit
// (plus the net of a crowded unit a unit later), so the burst is drawn where it happened and
// ends at its last level, instead of being spread over 2 ms.
TEST(Vcd, ABurstOfEdgesInsideOneUnitIsDrawnWhereItHappened) {
  std::string lines;
  for (int i = 0; i < 2000; ++i)
    lines += std::to_string(1'000'000'000 + i) + "ns pin " + (i % 2 ? "high" : "low") + "\n";
  lines += "1.1s pin release\n1.2s end\n";
  TempFile scenario(lines);
  TempFile vcd;
  const ProgramResult result = run_program(POTLAMP_BIN, {"--scenario", scenario.path(), "--vcd", vcd.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto signals = read_sigrok_vcd(vcd.contents());
  ASSERT_TRUE(signals.count("PTC6_button"));
  std::vector<Edge> burst;
  for (const Edge &e : signals.at("PTC6_button")) {
    if (e.t >= 1'000'000 && e.t < 1'100'000) burst.push_back(e);
  }
  ASSERT_FALSE(burst.empty());
  EXPECT_EQ(burst.front().t, 1'000'000u);
  EXPECT_LE(burst.back().t, 1'000'003u);
  EXPECT_TRUE(burst.back().level);
}

TEST(Vcd, AnUnwritableFileStopsTheRunBeforeItStarts) {
  const ProgramResult result = run_program(POTLAMP_BIN, {"--for", "1s", "--vcd", "/nonexistent/dir/run.vcd"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("--vcd: cannot write '/nonexistent/dir/run.vcd'"), std::string::npos)
      << result.err;
  EXPECT_TRUE(result.out.empty());
}

}  // namespace
}  // namespace potlamp::test
