// The bytes of the trace and the VCD for a long, seeded mix of everything the board reports:
// frames reaching back over other changes, edges crowding one time unit and landing on unit
// boundaries, floating pins, tasks in and out of the header's list, long and unprintable console
// lines. Compared with files recorded from the writers as they were before they were made
// faster; a change of the formats is a change of those files: run the suite with
// POTLAMP_WRITE_GOLDEN=1 to record them again, and look at the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bsp/twrk64f120m/board_facts.h"
#include "k64/registers.h"
#include "outputs/output_file.h"
#include "outputs/trace_writer.h"
#include "outputs/vcd_writer.h"
#include "sim/board/board.h"
#include "sim/k64/uart_model.h"
#include "support/run_program.h"
#include "support/shell.h"

namespace potlamp::test {
namespace {

using potlamp::support::read_file;

using sim::Nanoseconds;

// Compares with the recorded file (or records it); on a difference, names the first line.
// On a difference, names the first line (its first 80 bytes) where `bytes` leave `wanted`.
void expect_same(const std::string &what, const std::string &wanted, const std::string &bytes) {
  if (bytes == wanted) return;
  std::size_t at = 0;
  while (at < bytes.size() && at < wanted.size() && bytes[at] == wanted[at]) ++at;
  const std::size_t line_start = wanted.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const auto line = [from](const std::string &text) {
    return text.substr(from, std::min<std::size_t>(80, text.find('\n', from) - from));
  };
  ADD_FAILURE() << what << " differs at byte " << at << " of " << wanted.size() << " (line "
                << std::count(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1
                << ", " << bytes.size() << " bytes written):\n  wanted:  " << line(wanted)
                << "\n  written: " << line(bytes);
}

// Compares with the recorded file (or records it).
void expect_recorded(const std::string &name, const std::string &bytes) {
  const std::string path = std::string(POTLAMP_WRITERS_GOLDEN) + "/" + name;
  if (std::getenv("POTLAMP_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  const std::string recorded = read_file(path);
  ASSERT_FALSE(recorded.empty()) << "no recorded " << path;
  expect_same(name + " (the recorded file)", recorded, bytes);
}

// What a VCD says after its header and the levels at time 0.
std::string vcd_changes(const std::string &text) {
  return text.substr(text.find("$end\n", text.find("$dumpvars\n")) + 5);
}

// A seeded sequence of reports in time order, the way the board makes them.
class Reports {
 public:
  explicit Reports(std::uint64_t seed) : state_(seed) {}

  // Calls `observer` for `count` reports; returns the time of the last.
  Nanoseconds play(sim::Observer &observer, int count) {
    const std::vector<const char *> tasks = {"init",     "main_task",  "green_task",
                                             "adc_task", "not listed", "_mqx_idle_task"};
    Nanoseconds t = 0, line_free = 0;
    const Nanoseconds frame = sim::uart1().character_time();
    bool systick = false, port_c = false;
    for (int i = 0; i < count; ++i) {
      // Steps of nothing, of one unit either side of a microsecond, and longer ones.
      static constexpr Nanoseconds kSteps[] = {0, 0, 1, 999, 1000, 1001, 2000, 40'000};
      t += kSteps[next(8)] + (next(4) == 0 ? next(200'000) : 0);
      switch (next(7)) {
        case 0:
        case 1:
          // A character ends; the next cannot end within a frame of it.
          if (t >= line_free) {
            observer.console_byte(t, static_cast<std::uint8_t>(next(256)));
            line_free = t + frame;
          }
          break;
        case 2: {
          const board::Pin pin = next(5) == 4 ? board::kButtonPin : board::kLedPins[next(4)];
          observer.pin_state(t, pin.port, pin.pin, static_cast<sim::PinState>(next(3)));
          break;
        }
        case 3:
          systick = !systick;
          observer.interrupt(t, 15, systick);
          break;
        case 4:
          port_c = !port_c;
          observer.interrupt(t, board::kButtonVector, port_c);
          break;
        default: {
          const unsigned task = next(static_cast<unsigned>(tasks.size()) + 1);
          observer.task_switch(t, task, task == 0 ? "" : tasks[task - 1]);
        }
      }
    }
    return t;
  }

  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>((state_ >> 33) % bound);
  }

 private:
  std::uint64_t state_;
};

class WriterBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    board.reset();
    // 115200 baud from the 120 MHz clock (SBR 65), so a frame lasts about 87 us.
    sim::uart1().write(sim::UartModel::kBase + k64::UART_BDH, 0, 1);
    sim::uart1().write(sim::UartModel::kBase + k64::UART_BDL, 65, 1);
    ASSERT_GT(sim::uart1().character_time(), 80 * sim::kMicrosecond);
  }
  sim::Board &board = sim::Board::instance();
};

TEST_F(WriterBytes, VcdInMicrosecondsAndInNanosecondsWithTheTaskNames) {
  const std::vector<std::string> header_tasks = {"init", "main_task", "green_task", "adc_task",
                                                 "_mqx_idle_task"};
  for (const bool ns : {false, true}) {
    TempFile file;
    tool::OutputFile out("--vcd", file.path());
    std::string error;
    ASSERT_TRUE(out.open(&error)) << error;
    tool::VcdWriter vcd;
    vcd.start(out, board, ns ? 1 : sim::kMicrosecond, header_tasks, ns);
    Reports reports(ns ? 7 : 3);
    vcd.finish(reports.play(vcd, 2000) + 5 * sim::kMillisecond);
    ASSERT_TRUE(out.close());
    expect_recorded(ns ? "mix_ns.vcd" : "mix_us.vcd", file.contents());
  }
}

// Time stamps count units exactly where their leading digits change (every 10^8 units, where the
// writer formats them anew), and nothing is lost where it hands a block of lines to the file:
// some 30,000 pulse edges in each timescale, against stamps counted here.
TEST_F(WriterBytes, VcdTimeStampsAreExactAcrossDigitBoundariesAndBlocks) {
  for (const Nanoseconds unit : {Nanoseconds{1}, sim::kMicrosecond}) {
    std::vector<Nanoseconds> units;  // three apart at least: no edge folds into the next unit
    for (const Nanoseconds base :
         {Nanoseconds{1}, Nanoseconds{99'999'990}, Nanoseconds{199'999'990}, Nanoseconds{999'999'990},
          Nanoseconds{9'999'999'990}, Nanoseconds{123'456'789'999'990}}) {
      for (Nanoseconds k = 0; k < 8; ++k) units.push_back(base + 3 * k);
    }
    for (Nanoseconds i = 0; i < 30'000; ++i) units.push_back(units.back() + 3 + i % 5000);

    TempFile file;
    tool::OutputFile out("--vcd", file.path());
    std::string error;
    ASSERT_TRUE(out.open(&error)) << error;
    tool::VcdWriter vcd;
    vcd.start(out, board, unit, {"main_task"});
    std::string expected;
    for (std::size_t i = 0; i < units.size(); ++i) {
      vcd.interrupt(units[i] * unit, 15, i % 2 == 0);  // SysTick, identifier ')'
      expected += "#" + std::to_string(units[i]) + "\n" + (i % 2 == 0 ? "1)\n" : "0)\n");
    }
    vcd.finish((units.back() + 1) * unit);
    expected += "#" + std::to_string(units.back() + 1) + "\n";
    ASSERT_TRUE(out.close());

    expect_same("the changes in " + std::to_string(unit) + " ns units", expected,
                vcd_changes(file.contents()));
  }
}

// A line longer than a block of the writer's (a task name of 100,000 characters) reaches the file
// whole, in its place between the lines around it.
TEST_F(WriterBytes, VcdLineLongerThanABlockKeepsItsPlace) {
  TempFile file;
  tool::OutputFile out("--vcd", file.path());
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  tool::VcdWriter vcd;
  vcd.start(out, board, sim::kMicrosecond, {"main_task"}, true);
  const std::string name(100'000, 'n');
  vcd.interrupt(1000, 15, true);
  vcd.task_switch(2000, 7, name.c_str());  // not in the header's list: shown by name only
  vcd.interrupt(5000, 15, false);
  vcd.finish(10'000);
  ASSERT_TRUE(out.close());
  expect_same("the changes", "#1\n1)\n#2\ns" + name + " *\n#5\n0)\n#10\n", vcd_changes(file.contents()));
}

TEST_F(WriterBytes, TraceOfEveryKindOfEvent) {
  TempFile file;
  tool::OutputFile out("--trace", file.path());
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  tool::TraceWriter trace(out);
  Reports reports(11);
  Nanoseconds t = reports.play(trace, 300);
  trace.led(++t, sim::Led::orange, true);
  trace.pot(++t, 2500, 49648);
  trace.button(++t, sim::PinDrive::release, sim::ButtonCause::bounce);
  trace.terminal(++t, 0x13);
  trace.terminal(++t, 0x11);
  trace.terminal(++t, 'x');
  trace.console_line(++t, "ADC reading(in%) =  50  ");
  trace.console_line(++t, std::string("quote \" backslash \\ tab \t bell \a and a bad byte \xff"));
  trace.console_line(++t, std::string(700, 'w'));  // longer than any fixed part
  trace.task_switch(++t, 9, std::string(300, 'n').c_str());
  trace.task_switch(++t, 10, "name \"quoted\"");
  ASSERT_TRUE(out.close());
  expect_recorded("mix.jsonl", file.contents());
}

}  // namespace
}  // namespace potlamp::test
