// The scenario parser and the value syntaxes it shares with the command line, in process.
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>

#include <random>

namespace potlamp::sim {
namespace {

// A test name from a case's text: its index, then the text with every other character as '_'.
template <typename Info>
std::string case_name(const Info &info, std::string_view text) {
  // The index keeps names unique, which googletest requires of a suite's cases, since different
  // texts can map to the same characters: in the duration list "1.s" becomes 14_1_s and "1 s"
  // becomes 17_1_s. It also leaves a usable name, 20_, for the empty text.
  std::string name = std::to_string(info.index) + "_";
  // std::isalnum is undefined for negative values other than EOF, so a plain char is converted to
  // unsigned char first.
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

struct DurationCase {
  const char *text;
  // Holds std::nullopt where the text must be refused.
  std::optional<Nanoseconds> ns;
};

// Googletest finds this by argument-dependent lookup, so a failing case shows its text in quotes
// instead of the bytes of the struct.
void PrintTo(const DurationCase &c, std::ostream *os) {
  *os << '"' << c.text << '"';
}

class Duration : public testing::TestWithParam<DurationCase> {};

TEST_P(Duration, ParsesExactlyOrExplains) {
  std::string error;
  const auto ns = parse_duration(GetParam().text, &error);
  EXPECT_EQ(ns, GetParam().ns);
  if (!ns) {
    // A refusal has to quote the text it refuses, so that a user can find it among several
    // arguments or lines.
    EXPECT_NE(error.find(GetParam().text), std::string::npos) << error;
  }
}

// The limits sit on both sides of 64 bits: 18446744073709551615 is 2^64 - 1 and passes, one more
// is refused, and 6000000h is 2.16e19 ns, also too large. A fraction is accepted as long as it
// comes to whole nanoseconds, so 0.5us is 500 but 1.5ns is refused. A decimal point needs digits
// on both sides, and a unit is required even though 0s is valid.
INSTANTIATE_TEST_SUITE_P(
    Texts, Duration,
    testing::Values(DurationCase{"2.5s", 2'500'000'000}, DurationCase{"300ms", 300'000'000},
                    DurationCase{"1h", 3'600'000'000'000}, DurationCase{"1.5min", 90'000'000'000},
                    DurationCase{"10us", 10'000}, DurationCase{"0.5us", 500}, DurationCase{"7ns", 7},
                    DurationCase{"0s", 0}, DurationCase{"0.001s", 1'000'000},
                    DurationCase{"18446744073709551615ns", 18446744073709551615ull},
                    DurationCase{"18446744073709551616ns", std::nullopt}, DurationCase{"1.5ns", std::nullopt},
                    DurationCase{"5", std::nullopt}, DurationCase{"s", std::nullopt},
                    DurationCase{"1.s", std::nullopt}, DurationCase{".5s", std::nullopt},
                    DurationCase{"-1s", std::nullopt}, DurationCase{"1 s", std::nullopt},
                    DurationCase{"1sec", std::nullopt}, DurationCase{"6000000h", std::nullopt},
                    DurationCase{"", std::nullopt}),
    [](const auto &info) { return case_name(info, info.param.text); });

struct VoltageCase {
  const char *text;
  // When false, the test stops after checking that there is an error message, so raw and value are
  // just fillers in those rows.
  bool ok;
  bool raw;
  // Millivolts when raw is false, the converter code itself when it is true.
  std::uint32_t value;
};

void PrintTo(const VoltageCase &c, std::ostream *os) {
  *os << '"' << c.text << '"';
}

class Voltage : public testing::TestWithParam<VoltageCase> {};

TEST_P(Voltage, MillivoltsOrRawCodeWithinRange) {
  std::string error;
  const auto value = parse_pot_value(GetParam().text, &error);
  // Fatal in both directions: a text wrongly refused would otherwise lead to reading an empty
  // optional below.
  ASSERT_EQ(value.has_value(), GetParam().ok) << error;
  if (!value) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(value->raw, GetParam().raw);
  EXPECT_EQ(value->value, GetParam().value);
}

// Both scales are tested at their ends: 3300 mV and code 65535 (2^16 - 1) pass, while 3301mV and
// raw=65536 do not. 1.65V is exactly 1650 mV, but 1.6505V would be 1650.5 mV and is refused rather
// than rounded. Raw codes are plain decimal, without sign or 0x prefix.
INSTANTIATE_TEST_SUITE_P(
    Texts, Voltage,
    testing::Values(VoltageCase{"1650mV", true, false, 1650}, VoltageCase{"1.65V", true, false, 1650},
                    VoltageCase{"0V", true, false, 0}, VoltageCase{"3.3V", true, false, 3300},
                    VoltageCase{"3300mV", true, false, 3300}, VoltageCase{"raw=0", true, true, 0},
                    VoltageCase{"raw=65535", true, true, 65535}, VoltageCase{"3301mV", false, false, 0},
                    VoltageCase{"3.4V", false, false, 0}, VoltageCase{"1.6505V", false, false, 0},
                    VoltageCase{"1650", false, false, 0}, VoltageCase{"raw=65536", false, false, 0},
                    VoltageCase{"raw=", false, false, 0}, VoltageCase{"raw=-1", false, false, 0},
                    VoltageCase{"raw=0x10", false, false, 0}, VoltageCase{"-1mV", false, false, 0}),
    [](const auto &info) { return case_name(info, info.param.text); });

TEST(Scenario, ParsesEveryKindOfLineWithCommentsBlankLinesAndCrLf) {
  const auto result = parse_scenario(
      "# presses\n"
      "\n"
      "1.5s pot 3300mV   # full scale\r\n"
      "  2s   press 500ms bounce 4\n"
      "2600ms press 1s\n"
      "3s pin low\n"
      "3.1s pin high\n"
      "3.2s pin release\n"
      "4s pot raw=7\n");
  // The streamed message is evaluated only if the assertion fails, so errors.front() is not
  // touched on success.
  ASSERT_TRUE(result.ok()) << result.errors.front().message;
  const auto &s = result.scenario.stimuli;
  // Nine lines less the comment and the blank one leave seven. It is fatal because the checks
  // below index up to s[6].
  ASSERT_EQ(s.size(), 7u);

  EXPECT_EQ(s[0].line, 3u);
  EXPECT_EQ(s[0].at, 1'500'000'000u);
  // std::get throws if the action holds another alternative, so each such access also checks which
  // kind of stimulus was parsed.
  const auto &pot = std::get<PotStimulus>(s[0].action);
  EXPECT_FALSE(pot.value.raw);
  EXPECT_EQ(pot.value.value, 3300u);

  EXPECT_EQ(s[1].line, 4u);
  const auto &press = std::get<PressStimulus>(s[1].action);
  EXPECT_EQ(press.hold, 500'000'000u);
  EXPECT_EQ(press.bounce, 4u);
  // Leaving out the bounce clause means no bounce pulses.
  EXPECT_EQ(std::get<PressStimulus>(s[2].action).bounce, 0u);

  EXPECT_EQ(std::get<PinStimulus>(s[3].action).drive, PinDrive::low);
  EXPECT_EQ(std::get<PinStimulus>(s[4].action).drive, PinDrive::high);
  EXPECT_EQ(std::get<PinStimulus>(s[5].action).drive, PinDrive::release);
  EXPECT_TRUE(std::get<PotStimulus>(s[6].action).value.raw);
  EXPECT_EQ(s[6].line, 9u);
}

TEST(Scenario, EmptyTextIsAnEmptyScenario) {
  const auto result = parse_scenario("");
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.scenario.stimuli.empty());
}

struct BadLine {
  const char *line;
  const char *says;  // part of the message
};

void PrintTo(const BadLine &c, std::ostream *os) {
  *os << '"' << c.line << '"';
}

class ScenarioError : public testing::TestWithParam<BadLine> {};

// The bad line is placed third, after a comment and a valid line and before another valid one, so
// the reported number must count the comment and must not drift to the line after it.
TEST_P(ScenarioError, NamesTheLineAndWhatWasExpected) {
  const auto result =
      parse_scenario(std::string("# header\n1s pin low\n") + GetParam().line + "\n2s pin high\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.errors.front().line, 3u);
  EXPECT_NE(result.errors.front().message.find(GetParam().says), std::string::npos)
      << result.errors.front().message;
  EXPECT_NE(result.errors.front().message.find("expected"), std::string::npos)
      << result.errors.front().message;
}

// The rows separate a missing word, an unreadable one and a readable value that is not allowed: 4V
// is out of range, whereas "5 V" is a bad voltage because the blank cuts the unit off. Likewise
// 0ms is a valid duration in itself, but not a valid hold. Unknown words must appear in quotes in
// the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioError,
    testing::Values(BadLine{"soon pin low", "bad time"}, BadLine{"1s", "missing stimulus"},
                    BadLine{"1s prss 10ms", "'prss'"}, BadLine{"1s pot", "missing voltage"},
                    BadLine{"1s pot 4V", "out of range"}, BadLine{"1s pot 5 V", "bad voltage"},
                    BadLine{"1s press", "missing hold"}, BadLine{"1s press 0ms", "hold time 0"},
                    BadLine{"1s press 10", "bad hold"},
                    BadLine{"1s press 10ms bounce", "missing pulse count"},
                    BadLine{"1s press 10ms bounce many", "bad pulse count"},
                    BadLine{"1s press 10ms wobble 3", "'wobble'"}, BadLine{"1s pin sideways", "'sideways'"},
                    BadLine{"1s pin", "missing level"}, BadLine{"1s pin low now", "'now'"}),
    [](const auto &info) { return case_name(info, info.param.line); });

TEST(Scenario, ArbitraryTextNeverBreaksTheParser) {
  // Random lines built from the format's own words and bytes: every result is either a scenario
  // or an error with a line number inside the text.
  const char *words[] = {"1s",    "2.5ms", "x",       "pot",    "press", "pin",
                         "low",   "high",  "release", "bounce", "3",     "raw=9",
                         "1.65V", "#",     "\t",      "\r",     "\xff",  "99999999999999999999h",
                         "="};
  // The fixed seed gives the same sequence on every run, so a failing round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Starts at 1 because text without a newline is still one line; every newline added below
    // raises it.
    unsigned lines = 1;
    for (int i = 0; i < 12; ++i) {
      // With 19 words the pick runs from 0 to 20: 0 to 18 choose a word, 19 a newline and 20 an
      // arbitrary byte.
      const unsigned pick = random() % (std::size(words) + 2);
      if (pick == std::size(words)) {
        text += '\n';
        ++lines;
      } else if (pick == std::size(words) + 1) {
        text += static_cast<char>(random() % 256);
        // The arbitrary byte can itself be a newline, which must be counted or the upper bound
        // below would be too low.
        if (text.back() == '\n') ++lines;
      } else {
        text += words[pick];
        text += ' ';
      }
    }
    const auto result = parse_scenario(text);
    // Either outcome is acceptable here; a successful parse needs no further check, as the round
    // is about the parser coming back with a usable answer.
    if (!result.ok()) {
      EXPECT_GE(result.errors.front().line, 1u);
      EXPECT_LE(result.errors.front().line, lines);
      EXPECT_FALSE(result.errors.front().message.empty());
    }
  }
}

}  // namespace
}  // namespace potlamp::sim
