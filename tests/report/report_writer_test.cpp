// The report's lanes and data: a dense lane keeps every change at the run's start and end and
// counts every other in its buckets; the data holds what the writer was told, its texts unable
// to end the page's script; the expectations with their windows; an hour's page stays small.
#include "outputs/report_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "outputs/report_lanes.h"
#include "sim/board/board.h"
#include "sim/k64/uart_model.h"
#include "sim/scenario/scenario.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;
using tool::DenseLane;
using tool::LaneChange;

// The value of a lane at `t` from its changes (the last at or before t).
std::uint32_t value_at(std::uint32_t initial, const std::vector<LaneChange> &changes, Nanoseconds t) {
  std::uint32_t v = initial;
  for (const LaneChange &c : changes) {
    if (c.t > t) break;
    v = c.value;
  }
  return v;
}

TEST(ReportLanes, ADenseLaneKeepsEveryChangeAtItsEndsAndCountsEveryOther) {
  struct Case {
    const char *what;
    std::size_t head, tail, buckets, changes;
    Nanoseconds spacing;
  };
  const Case cases[] = {
      {"every change fits", 100, 100, 64, 50, 300'000},
      {"head and tail just hold them", 10, 10, 64, 20, 300'000},
      {"a long lane: start and end only", 10, 10, 8, 1000, 700'000},
      {"dense: many changes a bucket", 4, 4, 8, 600, 20'000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DenseLane lane(0, c.head, c.tail, c.buckets);
    std::vector<LaneChange> all;
    for (std::size_t i = 0; i < c.changes; ++i) {
      // Three values in turn, every fourth change at the same instant as the one before.
      const LaneChange change{1'000 + (i - (i % 4 == 1 ? 1 : 0)) * c.spacing,
                              static_cast<std::uint32_t>(i % 3 + 1)};
      all.push_back(change);
      lane.change(change.t, change.value);
    }
    const Nanoseconds end = all.back().t + 2'500'000;
    lane.finish(end);

    EXPECT_EQ(lane.change_count(), all.size());
    // The buckets cover the run, no more of them than allowed, and hold every change.
    EXPECT_LE(lane.buckets().size(), c.buckets);
    EXPECT_GE(lane.buckets().size() * lane.bucket_width(), end);
    std::uint64_t counted = 0;
    for (const auto &b : lane.buckets()) counted += b.changes;
    EXPECT_EQ(counted, all.size());
    for (const LaneChange &change : all)
      EXPECT_GT(lane.buckets()[change.t / lane.bucket_width()].changes, 0u);

    // Each stretch holds exactly the changes of its time, and starts from the right value.
    const bool fits = all.size() <= c.head + c.tail;
    ASSERT_EQ(lane.details().size(), fits ? 1u : 2u);
    std::size_t kept = 0;
    for (const auto &d : lane.details()) {
      EXPECT_EQ(d.initial, value_at(0, all, d.from));
      std::vector<LaneChange> inside;
      for (const LaneChange &change : all) {
        if (change.t > d.from && change.t < d.to) inside.push_back(change);
      }
      std::vector<LaneChange> drawn;
      for (const LaneChange &change : d.changes) {
        if (change.t > d.from && change.t < d.to) drawn.push_back(change);
      }
      ASSERT_EQ(drawn.size(), inside.size());
      for (std::size_t i = 0; i < inside.size(); ++i) {
        EXPECT_EQ(drawn[i].t, inside[i].t);
        EXPECT_EQ(drawn[i].value, inside[i].value);
      }
      kept += d.changes.size();
    }
    EXPECT_EQ(kept, fits ? all.size() : c.head + c.tail);
    EXPECT_EQ(lane.details().front().from, 0u);
    EXPECT_EQ(lane.details().back().to, end);
    if (!fits) {
      // The start ends at the first change it could not keep, the end begins at the last one let go.
      EXPECT_EQ(lane.details()[0].to, all[c.head].t);
      EXPECT_EQ(lane.details()[1].from, all[all.size() - c.tail - 1].t);
    }
  }
}

TEST(ReportLanes, ABucketsMainValueIsTheOneThatHeldLongest) {
  DenseLane lane(0, 0, 0, 4);
  lane.change(100'000, 1);  // 0 for 0.1 ms, 1 for 0.6 ms, 2 for 0.3 ms
  lane.change(700'000, 2);
  lane.change(1'000'000, 3);  // the second bucket: all 3
  lane.finish(2'000'000);
  ASSERT_EQ(lane.buckets().size(), 2u);
  EXPECT_EQ(lane.buckets()[0].main, 1u);
  EXPECT_EQ(lane.buckets()[0].changes, 2u);
  EXPECT_EQ(lane.buckets()[1].main, 3u);
  EXPECT_EQ(lane.buckets()[1].changes, 1u);
}

// The times of a lane's "t" list, from the differences it holds.
std::vector<Nanoseconds> times_of(const nlohmann::json &t, Nanoseconds from = 0) {
  std::vector<Nanoseconds> out;
  for (const auto &d : t) out.push_back(from += d.get<Nanoseconds>());
  return out;
}

const nlohmann::json &lane_named(const nlohmann::json &data, const std::string &name) {
  for (const auto &lane : data["lanes"]) {
    if (lane["name"] == name) return lane;
  }
  static const nlohmann::json none;
  ADD_FAILURE() << "no lane " << name;
  return none;
}

TEST(ReportWriter, TheDataHoldsWhatTheRunToldIt) {
  sim::Board &board = sim::Board::instance();
  board.reset();
  tool::ReportWriter writer(board, sim::uart1(), {"main", "_mqx_idle_task"});
  const bool green_at_reset = board.led_lit(sim::Led::green);
  writer.led(1'000'000, sim::Led::green, !green_at_reset);
  writer.led(5'000'000, sim::Led::green, green_at_reset);
  writer.led(5'000'000, sim::Led::green, green_at_reset);  // no change
  writer.pin_state(2'000'000, 2, 6, sim::PinState::low);
  writer.pin_state(2'500'000, 2, 6, sim::PinState::floating);
  writer.pot(3'000'000, 990, 19660);
  for (const std::uint8_t byte : {'a', '\r', '\n'}) writer.console_byte(10'000'000 + byte, byte);
  const std::string hostile = "</script><b>\t\x1b[2J & \"end\"";
  writer.console_line(10'000'010, hostile);
  writer.interrupt(4'000'000, 15, true);
  writer.interrupt(4'000'000, 15, false);
  char buffer[32] = "main";  // one buffer for two names, as image mode does
  writer.task_switch(6'000'000, 7, buffer);
  std::strcpy(buffer, "late_task");
  writer.task_switch(7'000'000, 8, buffer);
  writer.task_switch(8'000'000, 0, nullptr);

  std::vector<tool::ReportExpectation> expectations(2);
  expectations[0] = {
      "run.scenario:3: 1s expect line \"a\"", "run.scenario:3", "a console line \"a\"", "", true,
      sim::Window{1'000'000, sim::kEndOfRun}};
  expectations[1] = {"run.scenario:4", "run.scenario:4", "x", "never", false, std::nullopt};
  const std::string text =
      writer.data({20'000'000, "run </script>", expectations, {"the kernel reported 1 error"}});
  // No text can end the script element that holds the data.
  EXPECT_EQ(text.find('<'), std::string::npos);
  const auto data = nlohmann::json::parse(text);
  EXPECT_EQ(data["title"], "run </script>");
  EXPECT_EQ(data["end"], 20'000'000u);
  EXPECT_EQ(data["problems"], nlohmann::json::parse(R"(["the kernel reported 1 error"])"));

  std::vector<std::string> names;
  for (const auto &lane : data["lanes"]) names.push_back(lane["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"green", "orange", "red", "blue", "button PTC6", "potentiometer",
                                             "UART1 TX", "task", "SysTick", "PORTC"}));
  const auto &green = lane_named(data, "green");
  EXPECT_EQ(green["initial"], green_at_reset ? 1 : 0);
  EXPECT_EQ(times_of(green["t"]), (std::vector<Nanoseconds>{1'000'000, 5'000'000}));
  const auto &button = lane_named(data, "button PTC6");
  EXPECT_EQ(times_of(button["t"]), (std::vector<Nanoseconds>{2'000'000, 2'500'000}));
  EXPECT_EQ(button["v"], nlohmann::json::parse("[0,2]"));
  EXPECT_EQ(lane_named(data, "potentiometer")["v"], nlohmann::json::parse("[990]"));

  // The three characters are one burst, from the first one's start.
  const auto &tx = lane_named(data, "UART1 TX");
  const Nanoseconds character = sim::uart1().character_time();
  EXPECT_EQ(times_of(tx["t"]), (std::vector<Nanoseconds>{10'000'000 + 'a' - character}));
  EXPECT_EQ(tx["d"][0], '\r' + character - 'a' + ('\n' - '\r'));
  EXPECT_EQ(data["lines"]["text"][0], "</script><b>\t\\x1b[2J & \"end\"");
  EXPECT_EQ(times_of(data["lines"]["t"]), (std::vector<Nanoseconds>{10'000'000 + 'a' - character}));

  // Tasks by number; a name not in the list joins it, even behind a reused buffer.
  const auto &task = lane_named(data, "task");
  EXPECT_EQ(task["names"], nlohmann::json::parse(R"(["main","_mqx_idle_task","late_task"])"));
  ASSERT_EQ(task["details"].size(), 1u);
  EXPECT_EQ(task["details"][0]["v"], nlohmann::json::parse("[1,3,0]"));
  const auto &systick = lane_named(data, "SysTick");
  EXPECT_EQ(systick["count"], 2);
  EXPECT_EQ(times_of(systick["details"][0]["t"]), (std::vector<Nanoseconds>{4'000'000, 4'000'000}));
  EXPECT_FALSE(systick["details"][0].contains("v"));  // they alternate
  EXPECT_EQ(lane_named(data, "PORTC")["count"], 0);

  // A window to the end of the run ends at the end; one without a window has no times.
  ASSERT_EQ(data["expectations"].size(), 2u);
  EXPECT_EQ(data["expectations"][0]["to"], 20'000'000u);
  EXPECT_EQ(data["expectations"][0]["held"], true);
  EXPECT_EQ(data["expectations"][1]["held"], false);
  EXPECT_EQ(data["expectations"][1]["seen"], "never");
  EXPECT_FALSE(data["expectations"][1].contains("from"));
}

TEST(ReportWriter, ExpectationsComeWithTheirWindowsFromReset) {
  const auto parsed = sim::parse_scenario(
      "1s expect line \"a\" within 1s\n"
      "after line \"a\" +100ms expect line \"b\" within 200ms\n"
      "after line \"never\" expect line \"c\" within 1s\n"
      "3s expect led green lit\n");
  ASSERT_TRUE(parsed.errors.empty());
  sim::ExpectationChecker checker(parsed.scenario.expectations, {false, false, false, false}, "run.scenario",
                                  parsed.scenario.anchors);
  checker.console_line(1'500'000'000, "a");
  checker.console_line(1'650'000'000, "b");
  const auto failures = checker.finish(4'000'000'000);
  const auto shown = tool::page_expectations(checker, failures, {}, "run.scenario");
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(shown[0].held);
  EXPECT_EQ(shown[0].where, "run.scenario:1");
  EXPECT_EQ(shown[0].expected, "a console line \"a\" from 1s to 2s");
  ASSERT_TRUE(shown[0].window);
  EXPECT_EQ(shown[0].window->from, 1'000'000'000u);
  EXPECT_EQ(shown[0].decided, 1'500'000'000u);  // the line came
  // Anchored at the end of the line "a", 1.5 s.
  EXPECT_TRUE(shown[1].held);
  ASSERT_TRUE(shown[1].window);
  EXPECT_EQ(shown[1].window->from, 1'600'000'000u);
  EXPECT_EQ(shown[1].window->to, 1'800'000'000u);
  EXPECT_FALSE(shown[2].held);
  EXPECT_FALSE(shown[2].window);
  EXPECT_FALSE(shown[3].held);
  EXPECT_EQ(shown[3].seen, "dark since reset");
  ASSERT_TRUE(shown[3].window);
  EXPECT_EQ(shown[3].window->from, 3'000'000'000u);
  EXPECT_EQ(shown[3].window->to, 3'000'000'000u);
}

// An hour of the firmware (a million task switches, three million handler entries and returns)
// stays a page of a few megabytes: 2.7 MB when measured.
TEST(ReportProgram, AnHoursPageStaysUnderFourMegabytes) {
  TempFile page;
  const auto result = run_program(POTLAMP_BIN, {"--for", "1h", "--report", page.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string html = page.contents();
  EXPECT_LT(html.size(), 4u << 20);
  EXPECT_GT(html.size(), 100u << 10);
  EXPECT_NE(html.find("\"name\":\"SysTick\""), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

// A run that an output failed is no green page: it says what else failed.
TEST(ReportProgram, ARunThatFailedOtherwiseSaysSo) {
  TempFile page;
  const auto result =
      run_program(POTLAMP_BIN, {"--for", "1s", "--trace", "/dev/full", "--report", page.path()});
  EXPECT_EQ(result.exit_code, 2) << result.err;
  const std::string html = page.contents();
  EXPECT_NE(html.find(R"("problems":["an output of the run could not be written"])"), std::string::npos);
}

}  // namespace
}  // namespace potlamp::test
