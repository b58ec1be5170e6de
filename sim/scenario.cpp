// Scenario parsing (pure) and scheduling the stimuli on the board.
#include <array>
#include <charconv>
#include <limits>

#include "sim/quoted_text.h"
#include "sim/scenario.h"

namespace potlamp::sim {
namespace {

using u128 = unsigned __int128;

constexpr const char *kDurationExpected = "expected a duration such as 2.5s, 300ms or 1h (units ns, us, ms, s, min, h)";
constexpr const char *kVoltageExpected = "expected a voltage such as 1650mV, 1.65V or raw=32768";

// A decimal number without sign or exponent: "12", "2.5", ".5" is not one.
struct Decimal {
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  // Keeps the leading zeros that the fraction's value loses: "1.05" is whole 1, fraction 5, two
  // digits, while "1.5" is fraction 5 with one digit.
  unsigned fraction_digits = 0;
};

// Reads a decimal number from the front of `text`; `*rest` is what follows it.
std::optional<Decimal> read_decimal(std::string_view text, std::string_view *rest) {
  Decimal d;
  std::size_t i = 0;
  u128 whole = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    // Tested after each digit in 128 bits, so a number past 64 bits is refused before the sum can
    // wrap or the cast below can cut it.
    if (whole > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++i;
  }
  d.whole = static_cast<std::uint64_t>(whole);
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Eighteen digits keep the fraction below 10^18, which fits in 64 bits. A nineteenth digit
      // is refused even when it is a zero.
      if (d.fraction_digits >= 18) return std::nullopt;
      d.fraction = d.fraction * 10 + static_cast<unsigned>(text[i] - '0');
      ++d.fraction_digits;
      ++i;
    }
    // A point needs a digit after it, so "2.s" is refused.
    if (i == start) return std::nullopt;
  }
  *rest = text.substr(i);
  return d;
}

// The decimal times `unit`, when that is a whole number not above `limit`.
std::optional<std::uint64_t> scale(const Decimal &d, std::uint64_t unit, std::uint64_t limit) {
  // Works in whole numbers so that nothing is rounded. 2.5 with unit 1,000,000,000 has power 10
  // and fraction 5,000,000,000, which divides evenly to 500,000,000, for a total of 2,500,000,000.
  // 1.5 with unit 1 leaves 5 % 10 = 5 and is refused.
  u128 power = 1;
  for (unsigned i = 0; i < d.fraction_digits; ++i) power *= 10;
  // Multiplied before the division, or the remainder that shows an inexact value would be lost.
  // Under 10^18 times the largest unit here, an hour in nanoseconds, stays well within 128 bits.
  const u128 fraction = static_cast<u128>(d.fraction) * unit;
  if (fraction % power != 0) return std::nullopt;
  const u128 total = static_cast<u128>(d.whole) * unit + fraction / power;
  if (total > limit) return std::nullopt;
  return static_cast<std::uint64_t>(total);
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t limit) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared as well:
  // "12x" is refused, not read as 12. It takes no sign or leading blank for an unsigned type and
  // reports a value beyond 32 bits through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > limit) {
    return std::nullopt;
  }
  return value;
}

// Input echoed in an error goes through shown_word(), so control bytes are escaped and a very long
// word is cut.
std::string quoted(std::string_view text) { return shown_word(text); }

// The carriage return counts as a blank, so lines that end in CR LF parse like those that end in
// LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line, comment removed. A word that starts with a double quote runs to the
// closing quote (a backslash escapes the next character), so quoted text keeps its blanks and '#'.
std::vector<std::string_view> split_words(std::string_view line) {
  // The words are views into the caller's text, which must outlive them.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // A '#' also ends an unquoted word that it touches: "pin low#x" gives "pin" and "low", and the
    // next round stops here.
    if (i < line.size() && line[i] == '#') break;
    const std::size_t start = i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' && i + 1 < line.size() ? 2 : 1;
      // Steps over the closing quote, but characters that touch it still join the word, so that
      // unquote() can report them. An unclosed quote takes the rest of the line.
      if (i < line.size()) ++i;
    }
    while (i < line.size() && !is_blank(line[i]) && line[i] != '#') ++i;
    // Trailing blanks leave i at start, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One kind of line after its time: reads the words after the keyword into the scenario.
// Returns false with the reason in `*error`.
using LineParser = bool (*)(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                            Scenario &scenario, std::string *error);

// `used` is how many words the caller has consumed, so args[used] is the first surplus one;
// `after` names what came before it in the message.
bool no_more(const std::vector<std::string_view> &args, std::size_t used, const char *after, std::string *error) {
  if (args.size() <= used) return true;
  *error = "unexpected " + quoted(args[used]) + " after " + after + ", expected the end of the line";
  return false;
}

bool parse_pot_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args, Scenario &scenario,
                    std::string *error) {
  if (args.empty()) {
    *error = std::string("missing voltage after pot, ") + kVoltageExpected;
    return false;
  }
  const auto value = parse_pot_value(args[0], error);
  if (!value) return false;
  if (!no_more(args, 1, "the voltage", error)) return false;
  // Added only once the whole line has been accepted, so a refused line leaves no stimulus behind.
  // The press and pin parsers keep the same order.
  scenario.stimuli.push_back({line, at, PotStimulus{*value}});
  return true;
}

bool parse_press_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args, Scenario &scenario,
                      std::string *error) {
  if (args.empty()) {
    *error = "missing hold time after press, expected press <hold> [bounce <n>], e.g. press 500ms";
    return false;
  }
  std::string why;
  const auto hold = parse_duration(args[0], &why);
  if (!hold) {
    *error = "bad hold time: " + why;
    return false;
  }
  if (*hold == 0) {
    *error = "hold time 0, expected a hold longer than 0";
    return false;
  }
  // Subtracting from the maximum avoids the overflow that at + hold could cause in the test
  // itself. A release exactly at the largest time is still accepted.
  if (*hold > std::numeric_limits<Nanoseconds>::max() - at) {
    *error = "hold time too long: the release would come after the largest time";  // would wrap round
    return false;
  }
  PressStimulus press;
  press.hold = *hold;
  // Counts the words consumed, for no_more(): "500ms" is 1, "500ms bounce 5" is 3 and "500ms
  // bounce 5 seed 7" is 5. A new option must raise it, or its own words are reported as surplus.
  std::size_t used = 1;
  if (args.size() > 1) {
    if (args[1] != "bounce") {
      *error = "unexpected " + quoted(args[1]) + " after the hold time, expected bounce <n> or the end of the line";
      return false;
    }
    if (args.size() < 3) {
      *error = "missing pulse count after bounce, expected a whole number from 0 to 1000";
      return false;
    }
    const auto pulses = parse_unsigned(args[2], 1000);
    if (!pulses) {
      *error = "bad pulse count " + quoted(args[2]) + ", expected a whole number from 0 to 1000";
      return false;
    }
    press.bounce = *pulses;
    used = 3;
    // A seed is read only after a bounce count, since the second word must be "bounce".
    if (args.size() > 3 && args[3] == "seed") {
      // A missing seed and a malformed one both end up empty here and share one message.
      const auto seed = args.size() > 4 ? parse_unsigned(args[4], UINT32_MAX) : std::nullopt;
      if (!seed) {
        *error = "missing or bad seed after seed, expected a whole number from 0 to 4294967295";
        return false;
      }
      press.seed = *seed;
      used = 5;
    }
  }
  if (!no_more(args, used, "the press", error)) return false;
  scenario.stimuli.push_back({line, at, press});
  return true;
}

bool parse_pin_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args, Scenario &scenario,
                    std::string *error) {
  PinStimulus pin;
  if (args.empty()) {
    *error = "missing level after pin, expected low, high or release";
    return false;
  }
  if (args[0] == "low") {
    pin.drive = PinDrive::low;
  } else if (args[0] == "high") {
    pin.drive = PinDrive::high;
  } else if (args[0] == "release") {
    pin.drive = PinDrive::release;
  } else {
    *error = "bad pin level " + quoted(args[0]) + ", expected low, high or release";
    return false;
  }
  if (!no_more(args, 1, "the pin level", error)) return false;
  scenario.stimuli.push_back({line, at, pin});
  return true;
}

struct Keyword {
  std::string_view word;
  LineParser parse;
};

// Every kind of line the format knows; a new kind is one more row and its parser.
constexpr std::array kKeywords{
    Keyword{"pot", parse_pot_line},
    Keyword{"press", parse_press_line},
    Keyword{"pin", parse_pin_line},
    Keyword{"ramp", parse_ramp_line},
    Keyword{"xoff", parse_xoff_line},
    Keyword{"xon", parse_xon_line},
    Keyword{"expect", parse_expect_line},
    Keyword{"end", parse_end_line},
};
// Repeats the words of kKeywords by hand, so a new row there needs its word added here too.
constexpr const char *kKeywordsExpected = "expected pot, press, pin, ramp, xoff, xon, expect or end";

}  // namespace

std::optional<Nanoseconds> parse_duration(std::string_view text, std::string *error) {
  struct Unit {
    std::string_view name;
    std::uint64_t ns;
  };
  static constexpr std::array kUnits{
      Unit{"ns", 1},           Unit{"us", kMicrosecond},    Unit{"ms", kMillisecond},
      Unit{"s", kSecond},      Unit{"min", 60 * kSecond},   Unit{"h", 3600 * kSecond},
  };
  std::string_view unit_text;
  // Leaves what follows the number in unit_text, so a blank between number and unit would already
  // have split them into two words.
  const auto number = read_decimal(text, &unit_text);
  if (!number) {
    *error = "bad duration " + quoted(text) + ", " + kDurationExpected;
    return std::nullopt;
  }
  for (const Unit &unit : kUnits) {
    // The whole unit name must match, so "min" and "ms" are not mistaken for one another and "m"
    // is unknown.
    if (unit.name != unit_text) continue;
    // 1.5us becomes 1500 ns, while 0.5ns is no whole number and fails. Any fraction is accepted as
    // long as it comes out in whole nanoseconds.
    const auto ns = scale(*number, unit.ns, std::numeric_limits<Nanoseconds>::max());
    if (!ns) {
      *error = "bad duration " + quoted(text) + ", expected a whole number of nanoseconds below 2^64";
    }
    // May be empty; the message has then been set just above.
    return ns;
  }
  *error = unit_text.empty() ? "duration " + quoted(text) + " has no unit, " + kDurationExpected
                             : "unknown unit " + quoted(unit_text) + " in " + quoted(text) + ", " + kDurationExpected;
  return std::nullopt;
}

std::optional<PotValue> parse_pot_value(std::string_view text, std::string *error) {
  if (text.starts_with("raw=")) {
    // The limit of 65535 is what makes the 16-bit cast in apply_pot() lossless.
    const auto code = parse_unsigned(text.substr(4), 65535);
    if (!code) {
      *error = "bad converter code " + quoted(text) + ", expected raw=N with N a whole number from 0 to 65535";
      return std::nullopt;
    }
    return PotValue{true, *code};
  }
  std::string_view unit;
  const auto number = read_decimal(text, &unit);
  // Zero means that no known unit was found. It also covers a bare number such as "1650", whose
  // unit is empty.
  std::uint64_t per_unit = 0;
  if (unit == "mV") per_unit = 1;
  if (unit == "V") per_unit = 1000;
  if (!number || per_unit == 0) {
    *error = "bad voltage " + quoted(text) + ", " + kVoltageExpected;
    return std::nullopt;
  }
  // 1.65V is 1000 + 65 * 1000 / 100 = 1650 mV. 1.6505V would need half a millivolt and is refused.
  const auto millivolts = scale(*number, per_unit, std::numeric_limits<std::uint64_t>::max());
  if (!millivolts) {
    *error = "voltage " + quoted(text) + " is not a whole number of millivolts, expected 0mV to 3300mV";
    return std::nullopt;
  }
  // Checked apart from scale(), so that a whole but too large voltage such as 4V gets the message
  // about the range.
  if (*millivolts > 3300) {
    *error = "voltage " + quoted(text) + " out of range, expected a whole number of millivolts from 0mV to 3300mV";
    return std::nullopt;
  }
  return PotValue{false, static_cast<std::uint32_t>(*millivolts)};
}

// Stops at the first error and returns the stimuli read so far along with it, so the caller must
// look at result.error before using the scenario.
ParseResult parse_scenario(std::string_view text, bool end_overridden) {
  ParseResult result;
  unsigned line_number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so that the number in an error matches the line in the
    // text.
    ++line_number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline. npos + 1 wraps to 0, so without this case substr would
    // return the same text again and the loop would not end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    const auto words = split_words(line);
    if (words.empty()) continue;

    std::string error;
    const auto at = parse_duration(words[0], &error);
    if (!at) {
      result.error = ScenarioError{line_number, "bad time at the start of the line: " + error};
      return result;
    }
    if (words.size() < 2) {
      result.error = ScenarioError{line_number, std::string("missing stimulus after the time, ") + kKeywordsExpected};
      return result;
    }
    const Keyword *keyword = nullptr;
    for (const Keyword &k : kKeywords) {
      if (k.word == words[1]) keyword = &k;
    }
    if (keyword == nullptr) {
      result.error =
          ScenarioError{line_number, "unknown stimulus " + quoted(words[1]) + ", " + kKeywordsExpected};
      return result;
    }
    // The size check above guarantees the two words skipped here, the time and the keyword; args
    // may be empty.
    const std::vector<std::string_view> args(words.begin() + 2, words.end());
    if (!keyword->parse(*at, line_number, args, result.scenario, &error)) {
      result.error = ScenarioError{line_number, error};
      return result;
    }
  }
  unsigned line = 0;
  std::string error;
  // Runs on the whole scenario once every line has parsed, and reports the line at fault through
  // `line`, as no single line is being read any more.
  if (!check_times(result.scenario, end_overridden, &line, &error)) result.error = ScenarioError{line, error};
  return result;
}

void apply_pot(const PotValue &value, Board &board) {
  if (value.raw) {
    board.set_pot_raw(static_cast<std::uint16_t>(value.value));
  } else {
    board.set_pot_millivolts(value.value);
  }
}

// Schedules the stimuli and returns before the events have run. The callbacks hold the board by
// reference, so it must outlive them.
void apply(const Scenario &scenario, Board &board) {
  // Ramps first: events at one instant run in the order they were scheduled, so a pot set at the
  // instant a ramp ends comes after the ramp's last step, whichever line comes first.
  for (const Stimulus &stimulus : scenario.stimuli) {
    if (const auto *ramp = std::get_if<RampStimulus>(&stimulus.action)) apply_ramp(*ramp, stimulus.at, board);
  }
  for (const Stimulus &stimulus : scenario.stimuli) {
    // A ramp matches none of these branches, so the second pass does not apply it twice.
    if (const auto *pot = std::get_if<PotStimulus>(&stimulus.action)) {
      // Copied out because `pot` points into the scenario, which may be gone when the event runs.
      // The pin level and the serial byte are copied for the same reason.
      const PotValue value = pot->value;
      board.at(stimulus.at, [value, &board] { apply_pot(value, board); });
    } else if (const auto *press = std::get_if<PressStimulus>(&stimulus.action)) {
      // Takes its start time directly instead of being wrapped in a callback.
      board.press(stimulus.at, press->hold, bounce_of(*press));
    } else if (const auto *pin = std::get_if<PinStimulus>(&stimulus.action)) {
      const PinDrive drive = pin->drive;
      board.at(stimulus.at, [drive, &board] { board.drive_button(drive); });
    } else if (const auto *serial = std::get_if<SerialStimulus>(&stimulus.action)) {
      const std::uint8_t byte = serial->byte;
      board.at(stimulus.at, [byte, &board] { board.uart_receive(byte); });
    }
  }
}

}  // namespace potlamp::sim
