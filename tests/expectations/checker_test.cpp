// The expectation checker, fed with board events by hand: what holds, what fails, and what the
// failure says it saw.
#include <gtest/gtest.h>

#include "sim/scenario/expectations.h"

namespace potlamp::sim {
namespace {

constexpr Nanoseconds ms = kMillisecond;

Expectation line(std::string text, Window w, bool absent = false) {
  return {1, "here", LineExpectation{std::move(text), LineMatch::equal, absent, w}};
}

Expectation matching(std::string pattern, Window w) {
  std::string error;
  EXPECT_NE(compile_pattern(pattern, &error), nullptr) << error;
  return {1, "here", LineExpectation{pattern, LineMatch::pattern, false, w}};
}

// Feeds a line as the UART would: its bytes, then the line.
void send_line(ExpectationChecker &c, Nanoseconds t, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) c.console_byte(t - (text.size() - i) * 87'000, text[i]);
  c.console_line(t, text);
}

std::vector<Failure> judge(Expectation e, const std::function<void(ExpectationChecker &)> &events,
                           Nanoseconds end) {
  ExpectationChecker checker({std::move(e)}, {false, false, false, false});
  events(checker);
  return checker.finish(end);
}

// A pattern that makes a backtracking engine take exponential time on a long line of a's, and
// a window of lines that never match it: judged as quickly as any other.
TEST(LineExpectations, APathologicalPatternIsMatchedInLinearTime) {
  const auto events = [](ExpectationChecker &c) {
    for (int i = 1; i <= 50; ++i) send_line(c, i * 10 * ms, std::string(200, 'a'));
  };
  const auto failed = judge(matching("((((((((((a*)*)*)*)*)*)*)*)*)*)b", {}), events, 1000 * ms);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].where, "here");
}

TEST(LineExpectations, HoldInsideTheWindowAndExplainWhatCameInstead) {
  const auto events = [](ExpectationChecker &c) {
    send_line(c, 100 * ms, "Semaphore Created");
    send_line(c, 2000 * ms, "ADC reading(in%) =  50  ");
  };
  EXPECT_TRUE(judge(line("Semaphore Created", {0, 1000 * ms}), events, 3000 * ms).empty());
  EXPECT_TRUE(judge(matching("reading\\(in%\\) = +50", {1000 * ms, 2000 * ms}), events, 3000 * ms).empty());

  auto late = judge(line("Semaphore Created", {500 * ms, 1000 * ms}), events, 3000 * ms);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].where, "here");
  EXPECT_EQ(late[0].expected, "a console line \"Semaphore Created\" from 0.5s to 1s");
  EXPECT_EQ(late[0].seen, "\"Semaphore Created\" at 0.1s, outside the window");

  const auto repeated = [](ExpectationChecker &c) {
    for (Nanoseconds t : {100 * ms, 1100 * ms, 2900 * ms, 3300 * ms}) send_line(c, t, "tick");
  };
  auto nearest = judge(line("tick", {2000 * ms, 2800 * ms}), repeated, 4000 * ms);
  ASSERT_EQ(nearest.size(), 1u);
  EXPECT_EQ(nearest[0].seen, "\"tick\" at 2.9s, outside the window");
  EXPECT_TRUE(judge(line("tick", {2000 * ms, 2900 * ms}), repeated, 4000 * ms).empty());
  nearest = judge(line("tick", {1300 * ms, 2000 * ms}), repeated, 4000 * ms);
  ASSERT_EQ(nearest.size(), 1u);
  EXPECT_EQ(nearest[0].seen, "\"tick\" at 1.1s, outside the window");

  auto typo = judge(line("Semaphore created", {}), events, 3000 * ms);
  ASSERT_EQ(typo.size(), 1u);
  EXPECT_EQ(typo[0].seen,
            "no such line; 2 other lines in the window, the nearest \"Semaphore Created\" at 0.1s");

  auto cut = judge(line("never", {0, 5000 * ms}), events, 3000 * ms);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].seen, "no such line; the run ended at 3s, before 5s");
  // A run cut short inside the window is the reason, even when the line came before the window.
  cut = judge(line("Semaphore Created", {2500 * ms, 5000 * ms}), events, 3000 * ms);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].seen, "no such line; the run ended at 3s, before 5s");
}

// "containing" finds the text anywhere in a line; the nearest line is named from the first bytes
// of each text, so a long expected text still points at the line that was meant.
TEST(LineExpectations, ContainingAndTheNearestLineToALongText) {
  const auto events = [](ExpectationChecker &c) {
    send_line(c, 100 * ms, "Semaphore Created");
    send_line(c, 200 * ms, "\tIn ADC Task ");
  };
  EXPECT_TRUE(
      judge({1, "here", LineExpectation{"ADC Task", LineMatch::containing, false, {}}}, events, 1000 * ms)
          .empty());
  auto absent =
      judge({1, "here", LineExpectation{"ADC", LineMatch::containing, true, {}}}, events, 1000 * ms);
  ASSERT_EQ(absent.size(), 1u);
  EXPECT_EQ(absent[0].expected, "no console line containing \"ADC\" during the run");
  EXPECT_EQ(absent[0].seen, "\"\\tIn ADC Task \" at 0.2s");
  auto typo = judge(line("\tIn ADC Tusk " + std::string(10000, '.'), {}), events, 1000 * ms);
  ASSERT_EQ(typo.size(), 1u);
  EXPECT_NE(typo[0].seen.find("the nearest \"\\tIn ADC Task \" at 0.2s"), std::string::npos) << typo[0].seen;
}

// An empty line is near to any short text, and names nothing: the nearest is a line with text.
TEST(LineExpectations, TheNearestLineIsNeverAnEmptyOne) {
  const auto blank_then_text = [](ExpectationChecker &c) {
    send_line(c, 100 * ms, "");
    send_line(c, 200 * ms, "\tIn ADC Task ");
    send_line(c, 300 * ms, "");
  };
  auto failed = judge({1, "here", LineExpectation{"zzzz", LineMatch::containing, false, {}}}, blank_then_text,
                      1000 * ms);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].seen,
            "no such line; 3 other lines in the window, the nearest \"\\tIn ADC Task \" at 0.2s");
  failed = judge(
      line("zzzz", {}), [](ExpectationChecker &c) { send_line(c, 100 * ms, ""); }, 1000 * ms);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].seen, "no such line; 1 empty line in the window");
}

// An anchored window starts at the end of the first line that matches its anchor, without
// that line; an anchor that never comes fails the line that counts from it.
TEST(AnchoredExpectations, CountFromTheirAnchorLine) {
  const auto anchored = [](std::string text, Window w, bool absent) {
    Expectation e{2, "here", LineExpectation{std::move(text), LineMatch::equal, absent, w}};
    e.anchor = 0;
    return e;
  };
  const auto run = [](Expectation e, const std::vector<std::pair<Nanoseconds, std::string>> &lines) {
    ExpectationChecker checker({std::move(e)}, {false, false, false, false}, "",
                               {Anchor{"ready", LineMatch::equal}});
    for (const auto &[t, text] : lines) send_line(checker, t, text);
    return checker.finish(5000 * ms);
  };
  // The anchor itself is not in the window it opens; a second one is.
  EXPECT_TRUE(run(anchored("ready", {0, kEndOfRun}, true), {{100 * ms, "ready"}}).empty());
  EXPECT_EQ(run(anchored("ready", {0, kEndOfRun}, true), {{100 * ms, "ready"}, {900 * ms, "ready"}}).size(),
            1u);
  // "within 1s" of the anchor at 2s: a line at 2.5s holds, one before the anchor does not.
  EXPECT_TRUE(run(anchored("go", {0, 1000 * ms}, false), {{2000 * ms, "ready"}, {2500 * ms, "go"}}).empty());
  auto early = run(anchored("go", {0, 1000 * ms}, false), {{1500 * ms, "go"}, {2000 * ms, "ready"}});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].expected, "a console line \"go\" from 2s to 3s");
  EXPECT_EQ(early[0].seen, "\"go\" at 1.5s, outside the window");
  auto never = run(anchored("go", {0, 1000 * ms}, false), {{1500 * ms, "go"}});
  ASSERT_EQ(never.size(), 1u);
  EXPECT_EQ(never[0].where, "here");
  EXPECT_EQ(never[0].expected, "a console line \"ready\" for this line to count from");
  EXPECT_EQ(never[0].seen, "no such line in the run, up to 5s");
}

TEST(LineExpectations, AnAbsentLineFailsWhereItAppears) {
  const auto events = [](ExpectationChecker &c) { send_line(c, 700 * ms, "Event Group creation failed!"); };
  EXPECT_TRUE(judge(line("Event Group creation failed!", {0, 500 * ms}, true), events, 1000 * ms).empty());
  auto seen = judge(line("Event Group creation failed!", {}, true), events, 1000 * ms);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].expected, "no console line \"Event Group creation failed!\" during the run");
  EXPECT_EQ(seen[0].seen, "\"Event Group creation failed!\" at 0.7s");
  // A window that starts after the run's end was never watched: that is no pass.
  const Window after_the_end{6000 * ms, kEndOfRun};
  auto unwatched = judge(
      line("Event Group creation failed!", after_the_end, true), [](ExpectationChecker &) {}, 2000 * ms);
  ASSERT_EQ(unwatched.size(), 1u);
  EXPECT_EQ(unwatched[0].seen, "no such line; the run ended at 2s, before 6s");
  unwatched = judge(
      line("Semaphore Created", after_the_end), [](ExpectationChecker &) {}, 2000 * ms);
  ASSERT_EQ(unwatched.size(), 1u);
  EXPECT_EQ(unwatched[0].seen, "no such line; the run ended at 2s, before 6s");
}

struct LedCase {
  const char *name;
  Nanoseconds at;
  bool lit;
  const char *seen;  // "" when it holds
};

class LedAtAnInstant : public testing::TestWithParam<LedCase> {};

// Red lights at 1s and goes dark at 2s; the state at an instant includes a change at that instant.
TEST_P(LedAtAnInstant, JudgesTheStateAfterEveryChangeUpToTheInstant) {
  const LedCase &c = GetParam();
  const auto events = [](ExpectationChecker &k) {
    k.led(1000 * ms, Led::red, true);
    k.led(1000 * ms, Led::green, true);
    k.led(2000 * ms, Led::red, false);
  };
  const auto failures = judge({3, "here", LedExpectation{Led::red, c.lit, c.at}}, events, 3000 * ms);
  if (std::string(c.seen).empty()) {
    EXPECT_TRUE(failures.empty()) << failures[0].seen;
  } else {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].seen, c.seen);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LedAtAnInstant,
                         testing::Values(LedCase{"dark_before", 999 * ms, false, ""},
                                         LedCase{"lit_at_the_change", 1000 * ms, true, ""},
                                         LedCase{"lit_until", 1999 * ms, true, ""},
                                         LedCase{"not_lit_since_reset", 500 * ms, true, "dark since reset"},
                                         LedCase{"not_lit_after", 2500 * ms, true, "dark since 2s"},
                                         LedCase{"not_dark_in_between", 1500 * ms, false, "lit since 1s"},
                                         LedCase{"after_the_run", 3500 * ms, false,
                                                 "the run ended at 3s, before 3.5s"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A steady blink of `half` per change from `start`, `count` changes, on the red LED.
std::function<void(ExpectationChecker &)> blink(Nanoseconds start, Nanoseconds half, int count,
                                                Nanoseconds glitch_at = 0) {
  return [=](ExpectationChecker &c) {
    bool lit = false;
    for (int i = 0; i < count; ++i) {
      const Nanoseconds t = start + i * half;
      c.led(t == glitch_at ? t + 100 * ms : t, Led::red, lit = !lit);
    }
  };
}

Expectation blinks(Window w) {
  return {4, "here", BlinkExpectation{Led::red, 840 * ms, 42 * ms, w}};
}

TEST(BlinkExpectations, HoldForASteadyBlinkAndNameTheFirstBadPeriod) {
  EXPECT_TRUE(judge(blinks({1000 * ms, 5000 * ms}), blink(900 * ms, 420 * ms, 12), 6000 * ms).empty());

  auto glitch = judge(blinks({1000 * ms, 5000 * ms}), blink(900 * ms, 420 * ms, 12, 2580 * ms), 6000 * ms);
  ASSERT_EQ(glitch.size(), 1u);
  EXPECT_EQ(glitch[0].expected, "red LED blinking with a period of 0.84s +-0.042s from 1s to 5s");
  EXPECT_EQ(glitch[0].seen, "a period of 0.94s from 1.74s to 2.68s");

  auto stops = judge(blinks({1000 * ms, 5000 * ms}), blink(900 * ms, 420 * ms, 6), 6000 * ms);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].seen, "no change from 3s to 5s");

  auto few = judge(blinks({1000 * ms, 5000 * ms}), blink(1500 * ms, 420 * ms, 2), 6000 * ms);
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].seen, "2 changes in the window, at 1.5s and 1.92s");
}

TEST(QuietExpectations, NameTheFirstByteAndItsLine) {
  const auto events = [](ExpectationChecker &c) { send_line(c, 2000 * ms, "\tIn ADC Task "); };
  EXPECT_TRUE(judge({5, "here", QuietExpectation{{0, 1900 * ms}}}, events, 3000 * ms).empty());
  auto loud = judge({5, "here", QuietExpectation{{1000 * ms, 2500 * ms}}}, events, 3000 * ms);
  ASSERT_EQ(loud.size(), 1u);
  EXPECT_EQ(loud[0].expected, "no console output from 1s to 2.5s");
  EXPECT_EQ(loud[0].seen, "output at 1.998869s in the line \"\\tIn ADC Task \"");
  auto cut = judge({5, "here", QuietExpectation{{2500 * ms, 4000 * ms}}}, events, 3000 * ms);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].seen, "the run ended at 3s, before 4s");
}

TEST(Checker, ReportsOnlyTheFailuresInTheirGivenOrder) {
  ExpectationChecker checker({line("a", {}), line("b", {}), line("c", {})}, {false, false, false, false});
  checker.console_line(10, "b");
  const auto failures = checker.finish(20);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].expected.find("\"a\""), std::string::npos);
  EXPECT_NE(failures[1].expected.find("\"c\""), std::string::npos);
}

}  // namespace
}  // namespace potlamp::sim
