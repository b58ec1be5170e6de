// XOFF from the terminal holds the console and, with it, the printing task: adc_task keeps the
// processor while it waits, so the chase of the less urgent main_task halts until XON. Output
// then goes on without a byte lost or repeated. An XOFF while nothing prints stops nothing until
// the next print.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/k64/uart_model.h"
#include "support/firmware_watch.h"
#include "support/in_child.h"
#include "support/run_program.h"

namespace {

using potlamp::sim::Board;
using potlamp::sim::kMillisecond;
using potlamp::sim::kSecond;
using potlamp::sim::Nanoseconds;
using namespace potlamp::test;

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
constexpr Nanoseconds kRunEnd = 6 * kSecond;

// Task switches with their times, and how many console lines of one text have been seen.
class Recorder final : public potlamp::sim::Observer {
 public:
  struct Switch {
    Nanoseconds t;
    std::string to;
  };
  explicit Recorder(std::string line) : line_(std::move(line)) {}
  bool watches_processor() const override { return true; }
  void task_switch(Nanoseconds t, std::uint32_t, const char *name) override { switches.push_back({t, name}); }
  void console_line(Nanoseconds, std::string_view text) override { lines += text == line_ ? 1 : 0; }

  std::vector<Switch> switches;
  int lines = 0;

 private:
  std::string line_;
};

struct Watched {
  SchedulerView view;
  ChaseCheck chase{view};
  ReportCheck reports{view};
  Recorder recorder;
  explicit Watched(std::string line) : recorder(std::move(line)) {
    Board &board = Board::instance();
    board.reset();
    board.add_observer(&view);
    board.add_observer(&chase);
    board.add_observer(&reports);
    board.add_observer(&recorder);
    board.boot();
  }
};

std::string console_bytes() {
  return Board::instance().console_text();
}

// The console of an undisturbed run up to kRunEnd, from a child of its own.
std::string reference_console() {
  TempFile file;
  const std::string path = file.path();
  const bool ok = in_child([&] {
    Watched run("");
    Board::instance().run_until(kRunEnd);
    std::ofstream(path, std::ios::binary) << console_bytes();
  });
  return ok ? file.contents() : std::string();
}

std::vector<potlamp::sim::ConsoleByte> bytes_between(Nanoseconds from, Nanoseconds to) {
  std::vector<potlamp::sim::ConsoleByte> result;
  for (const auto &b : Board::instance().console()) {
    if (b.t_ns > from && b.t_ns <= to) result.push_back(b);
  }
  return result;
}

int led_changes_between(Nanoseconds from, Nanoseconds to) {
  int n = 0;
  for (const auto &c : Board::instance().led_changes()) n += c.t_ns > from && c.t_ns <= to ? 1 : 0;
  return n;
}

// The first console byte to finish after `t`.
potlamp::sim::ConsoleByte first_byte_after(Nanoseconds t) {
  for (const auto &b : Board::instance().console()) {
    if (b.t_ns > t) return b;
  }
  return {0, 0};
}

// The whole output is the undisturbed run's, in order: nothing lost, nothing repeated.
void expect_same_bytes(const std::string &reference, std::size_t at_least) {
  const std::string got = console_bytes();
  ASSERT_GE(got.size(), at_least);
  ASSERT_LE(got.size(), reference.size());
  EXPECT_EQ(got, reference.substr(0, got.size()));
}

TEST(FlowControl, XoffDuringAReportHoldsThePrinterAndTheChaseUntilXon) {
  const std::string reference = reference_console();
  ASSERT_FALSE(reference.empty());
  EXPECT_IN_CHILD([&] {
    // The second periodic report, after its reading line: adc_task is printing.
    Watched run("ADC reading(in%) =  50  ");
    Board &board = Board::instance();
    ASSERT_TRUE(board.run_until([&] { return run.recorder.lines == 2; }, 3 * kSecond));
    const Nanoseconds t_xoff = board.now();
    const Nanoseconds t_xon = t_xoff + 500 * kMillisecond;
    const std::uint64_t ticks_at_xoff = run.view.ticks;
    const std::size_t switches_at_xoff = run.recorder.switches.size();
    ASSERT_TRUE(run.view.running_is("adc_task"));
    board.uart_receive(kXoff);
    board.at(t_xon, [] { Board::instance().uart_receive(kXon); });
    board.run_until(t_xon);

    // Held: the character on the line and the one in the transmitter's buffer finish, then no
    // byte, no LED change and no other task, while the tick goes on.
    const Nanoseconds character = potlamp::sim::uart1().character_time();
    const auto held = bytes_between(t_xoff, t_xon);
    ASSERT_EQ(held.size(), 2u);  // the one on the line and the one already in the buffer
    EXPECT_LE(held[1].t_ns, t_xoff + 2 * character);
    EXPECT_EQ(held[0].byte, 'A');  // "ADC reading - raw(in Steps) = ..."
    EXPECT_EQ(held[1].byte, 'D');
    EXPECT_EQ(led_changes_between(t_xoff, t_xon), 0);
    EXPECT_EQ(run.recorder.switches.size(), switches_at_xoff);
    EXPECT_TRUE(run.view.running_is("adc_task"));
    EXPECT_EQ(run.view.ticks - ticks_at_xoff, 100u);

    board.run_until(kRunEnd);
    const auto resumed = first_byte_after(t_xon);
    EXPECT_EQ(resumed.t_ns, t_xon + character);
    EXPECT_EQ(resumed.byte, 'C');

    // The report ends, adc_task blocks, and main_task's overdue step comes at that instant.
    Nanoseconds adc_blocked = 0;
    for (const auto &s : run.recorder.switches) {
      if (s.t > t_xon && adc_blocked == 0 && s.to != "adc_task") adc_blocked = s.t;
    }
    ASSERT_NE(adc_blocked, 0u);
    Nanoseconds first_step = 0;
    for (const auto &c : board.led_changes()) {
      if (c.t_ns > t_xon && first_step == 0) first_step = c.t_ns;
    }
    EXPECT_EQ(first_step, adc_blocked);
    EXPECT_GT(first_step, t_xon + 30 * character);  // the three lines left take that long at least

    EXPECT_EQ(run.chase.failures.count, 0u) << run.chase.failures.summary();
    EXPECT_EQ(run.reports.failures.count, 0u) << run.reports.failures.summary();
    expect_same_bytes(reference, reference.size() * 9 / 10);
  });
}

TEST(FlowControl, XoffWhileNothingPrintsStopsNothingUntilTheNextPrint) {
  const std::string reference = reference_console();
  ASSERT_FALSE(reference.empty());
  EXPECT_IN_CHILD([&] {
    // 100 ms after the second periodic report: nothing prints.
    Watched run("------- ADC Task ends ----------------------");
    Board &board = Board::instance();
    ASSERT_TRUE(board.run_until([&] { return run.recorder.lines == 2; }, 3 * kSecond));
    board.run_for(100 * kMillisecond);
    const Nanoseconds t_xoff = board.now();
    const Nanoseconds t_xon = t_xoff + 1200 * kMillisecond;  // after the next report is due
    const std::uint64_t steps_at_xoff = run.chase.steps;
    board.uart_receive(kXoff);
    board.at(t_xon, [] { Board::instance().uart_receive(kXon); });
    board.run_until(t_xon);

    // The next print is the third report: adc_task is switched in for it and then holds.
    Nanoseconds report_start = 0;
    for (const auto &s : run.recorder.switches) {
      if (s.t > t_xoff && report_start == 0 && s.to == "adc_task") report_start = s.t;
    }
    ASSERT_NE(report_start, 0u);
    EXPECT_GT(report_start, t_xoff + 800 * kMillisecond);
    EXPECT_LT(report_start, t_xon);
    // Until then the chase goes on at its pace (checked step by step below).
    EXPECT_GE(run.chase.steps - steps_at_xoff, 7u);
    EXPECT_GE(led_changes_between(t_xoff, report_start), 7);
    // From the report's start: no byte, no LED change, no other task.
    EXPECT_TRUE(bytes_between(t_xoff, t_xon).empty());
    EXPECT_EQ(led_changes_between(report_start, t_xon), 0);
    EXPECT_EQ(run.recorder.switches.back().t, report_start);

    board.run_until(kRunEnd);
    const auto resumed = first_byte_after(t_xon);
    EXPECT_EQ(resumed.t_ns, t_xon + potlamp::sim::uart1().character_time());
    EXPECT_EQ(resumed.byte, '\t');  // the report's first line, "\tIn ADC Task "

    EXPECT_EQ(run.chase.failures.count, 0u) << run.chase.failures.summary();
    EXPECT_EQ(run.reports.failures.count, 0u) << run.reports.failures.summary();
    expect_same_bytes(reference, reference.size() * 9 / 10);
  });
}

}  // namespace
