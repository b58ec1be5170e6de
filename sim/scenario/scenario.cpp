// Scenario parsing (pure) and scheduling the stimuli on the board.
#include "sim/scenario/scenario.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>

#include "sim/scenario/quoted_text.h"

namespace potlamp::sim {
namespace {

using u128 = unsigned __int128;

constexpr const char *kDurationExpected =
    "expected a duration such as 2.5s, 300ms or 1h (units ns, us, ms, s, min, h)";
constexpr const char *kVoltageExpected = "expected a voltage such as 1650mV, 1.65V or raw=32768";

// A decimal number without sign or exponent: "12", "2.5", ".5" is not one.
struct Decimal {
  // The number is kept exact, with no floating point: "2.05" gives whole 2, fraction 5 and
  // fraction_digits 2. The digit count is needed because the fraction alone can't tell .05 from
  // .5.
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  unsigned fraction_digits = 0;
  bool too_large = false;  // the whole part passes 2^64 (`whole` is then the largest)
};

// Reads a decimal number from the front of `text`; `*rest` is what follows it.
std::optional<Decimal> read_decimal(std::string_view text, std::string_view *rest) {
  Decimal d;
  std::size_t i = 0;
  u128 whole = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Past 2^64 the digits are still read, so that the number is said to be too large.
    if (!d.too_large) whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    // `whole` is at most 2^64 - 1 before each step, so the multiplication by ten can't overflow
    // 128 bits. Once the bound is passed the value stays clamped and the loop only moves `i`
    // along, so the unit after the digits is still found.
    if (whole > std::numeric_limits<std::uint64_t>::max()) {
      d.too_large = true;
      whole = std::numeric_limits<std::uint64_t>::max();
    }
    ++i;
  }
  d.whole = static_cast<std::uint64_t>(whole);
  // At least one digit must come before the point, so ".5" and an empty text are refused. `*rest`
  // is not written on any failure, so a caller must look at the result first or start with an
  // empty view.
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Eighteen digits keep the fraction below 10^18, which fits in 64 bits. A nineteenth digit
      // refuses the whole number, even when it is a zero.
      if (d.fraction_digits >= 18) return std::nullopt;
      d.fraction = d.fraction * 10 + static_cast<unsigned>(text[i] - '0');
      ++d.fraction_digits;
      ++i;
    }
    // A point needs a digit after it: "2.s" is no number.
    if (i == start) return std::nullopt;
  }
  *rest = text.substr(i);
  return d;
}

// The decimal times `unit`, when that is a whole number not above `limit`.
std::optional<std::uint64_t> scale(const Decimal &d, std::uint64_t unit, std::uint64_t limit) {
  // The whole part is then only the clamped value, so computing with it would give a wrong result.
  if (d.too_large) return std::nullopt;
  u128 power = 1;
  for (unsigned i = 0; i < d.fraction_digits; ++i) power *= 10;
  // Worked in integers: 2.5 with a unit of 10^9 has power 10 and fraction 5 * 10^9, which divides
  // evenly to 5 * 10^8, for a total of 2500000000. 1.5 with a unit of 1 leaves 5 % 10, so it is
  // refused and not rounded. With 128 bits, neither product overflows for the units used here.
  const u128 fraction = static_cast<u128>(d.fraction) * unit;
  if (fraction % power != 0) return std::nullopt;
  const u128 total = static_cast<u128>(d.whole) * unit + fraction / power;
  if (total > limit) return std::nullopt;
  return static_cast<std::uint64_t>(total);
}

// The whole text must be the number: from_chars takes no sign and no leading blank for an unsigned
// value, reports overflow through `ec`, and stops early at a trailing character, so "+5", "12x"
// and "" all give nothing.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t limit) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > limit) {
    return std::nullopt;
  }
  return value;
}

std::string quoted(std::string_view text) {
  return shown_word(text);
}

// Lines are cut at '\n' alone, so counting '\r' as a blank is what lets files with CRLF line ends
// parse without a stray character on the last word.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

// The words are views into `line`, which must outlive them. Quotes and escapes are left in place
// for unquote() to read.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i < line.size() && line[i] == '#') break;
    const std::size_t start = i;
    // Quotes count only at the start of a word; further in, a blank or '#' ends the word as usual.
    // A missing closing quote makes the word run to the end of the line, where unquote() reports
    // it. Characters right after the closing quote stay in the same word, so "abc"x is one word
    // and is refused there too.
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' && i + 1 < line.size() ? 2 : 1;
      if (i < line.size()) ++i;
    }
    while (i < line.size() && !is_blank(line[i]) && line[i] != '#') ++i;
    // Blanks at the end of the line leave `i` at `start`, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

namespace {

// One kind of line after its time: reads the words after the keyword into the scenario.
// Returns false with the reason in `*error`.
using LineParser = bool (*)(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                            Scenario &scenario, std::string *error);

bool parse_pot_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                    Scenario &scenario, std::string *error) {
  if (args.empty()) {
    *error = std::string("missing voltage after pot, ") + kVoltageExpected;
    return false;
  }
  const auto value = parse_pot_value(args[0], error);
  if (!value) return false;
  if (!no_more(args, 1, "the voltage", error)) return false;
  scenario.stimuli.push_back({.line = line, .at = at, .action = PotStimulus{*value}});
  return true;
}

// The words are args[0] hold, args[1] "bounce", args[2] count, args[3] "seed" and args[4] the
// seed. The stimulus is added only after the last check, so a refused line leaves nothing in the
// scenario.
bool parse_press_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                      Scenario &scenario, std::string *error) {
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
  // Checked before the bounce is read, so that a hold too long by itself is named as the cause.
  if (ends_too_late(at, *hold)) {
    *error = "hold time too long: the release would come after the largest time";
    return false;
  }
  PressStimulus press;
  press.hold = *hold;
  // How many words have been understood so far: 1 for the hold alone, 3 with a bounce, 5 with a
  // seed. Anything from this index on is left for no_more() to judge, such as a misspelt "seed".
  std::size_t used = 1;
  if (args.size() > 1) {
    if (args[1] != "bounce") {
      *error = "unexpected " + quoted(args[1]) +
               " after the hold time, expected bounce <n> or the end of the line";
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
    if (args.size() > 3 && args[3] == "seed") {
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
  // The contact settles at the latest when every bounce pulse and gap after the release is as
  // long as it may be.
  const Bounce bounce = bounce_of(press);
  // The sum is made in 128 bits because the hold may be close to the largest 64-bit value and
  // would wrap before it could be compared. Without a bounce the pulses are 0 and only the hold
  // counts.
  if (ends_too_late(at, static_cast<u128>(press.hold) + u128{2} * bounce.pulses * bounce.max_ns)) {
    *error = "press too long: the bounce after the release could end after the largest time";
    return false;
  }
  scenario.stimuli.push_back({.line = line, .at = at, .action = press});
  return true;
}

bool parse_pin_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                    Scenario &scenario, std::string *error) {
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
  scenario.stimuli.push_back({.line = line, .at = at, .action = pin});
  return true;
}

struct Keyword {
  std::string_view word;
  LineParser parse;
};

// Every kind of line the format knows; a new kind is one more row and its parser.
constexpr std::array kKeywords{
    Keyword{"pot", parse_pot_line},       Keyword{"press", parse_press_line}, Keyword{"pin", parse_pin_line},
    Keyword{"ramp", parse_ramp_line},     Keyword{"xoff", parse_xoff_line},   Keyword{"xon", parse_xon_line},
    Keyword{"expect", parse_expect_line}, Keyword{"end", parse_end_line},
};
// Written by hand beside kKeywords: a new row there needs its word here, or the messages won't
// mention it.
constexpr const char *kKeywordsExpected = "expected pot, press, pin, ramp, xoff, xon, expect or end";

}  // namespace

std::optional<Nanoseconds> parse_duration(std::string_view text, std::string *error) {
  struct Unit {
    std::string_view name;
    std::uint64_t ns;
  };
  static constexpr std::array kUnits{
      Unit{"ns", 1},      Unit{"us", kMicrosecond},  Unit{"ms", kMillisecond},
      Unit{"s", kSecond}, Unit{"min", 60 * kSecond}, Unit{"h", 3600 * kSecond},
  };
  std::string_view unit_text;
  const auto number = read_decimal(text, &unit_text);
  if (!number) {
    *error = "bad duration " + quoted(text) + ", " + kDurationExpected;
    return std::nullopt;
  }
  for (const Unit &unit : kUnits) {
    // The unit must match in full, so "m" is neither "ms" nor "min". For "300ms" read_decimal()
    // leaves "ms", and scale() turns 300 into 300 * kMillisecond.
    if (unit.name != unit_text) continue;
    const auto ns = scale(*number, unit.ns, std::numeric_limits<Nanoseconds>::max());
    if (!ns) {
      *error = "bad duration " + quoted(text) + ", expected a whole number of nanoseconds below 2^64";
    }
    // Also the way out when scale() failed: `ns` is then empty and the reason is already set, as
    // for "0.5ns".
    return ns;
  }
  *error = unit_text.empty()
               ? "duration " + quoted(text) + " has no unit, " + kDurationExpected
               : "unknown unit " + quoted(unit_text) + " in " + quoted(text) + ", " + kDurationExpected;
  return std::nullopt;
}

std::optional<PotValue> parse_pot_value(std::string_view text, std::string *error) {
  if (text.starts_with("raw=")) {
    const auto code = parse_unsigned(text.substr(4), 65535);
    if (!code) {
      *error =
          "bad converter code " + quoted(text) + ", expected raw=N with N a whole number from 0 to 65535";
      return std::nullopt;
    }
    return PotValue{true, *code};
  }
  std::string_view unit;
  const auto number = read_decimal(text, &unit);
  // Stays 0 for a missing or unknown unit, which is how the check below notices one. It also stays
  // 0 when read_decimal() fails, since `unit` is then still empty.
  std::uint64_t per_unit = 0;
  if (unit == "mV") per_unit = 1;
  if (unit == "V") per_unit = 1000;
  if (!number || per_unit == 0) {
    *error = "bad voltage " + quoted(text) + ", " + kVoltageExpected;
    return std::nullopt;
  }
  // "1.65V" is whole 1 and fraction 65 over 100, so 1000 + 65000 / 100 = 1650. "1.6505V" would be
  // 1650.5 millivolts and gives nothing.
  const auto millivolts = scale(*number, per_unit, std::numeric_limits<std::uint64_t>::max());
  // scale() gives nothing for a too large number as well, so `too_large` is tested here to send
  // such a number on to the range message below.
  if (!millivolts && !number->too_large) {
    *error = "voltage " + quoted(text) + " is not a whole number of millivolts, expected 0mV to 3300mV";
    return std::nullopt;
  }
  if (!millivolts || *millivolts > 3300) {
    *error =
        "voltage " + quoted(text) + " out of range, expected a whole number of millivolts from 0mV to 3300mV";
    return std::nullopt;
  }
  return PotValue{false, static_cast<std::uint32_t>(*millivolts)};
}

namespace {

// Reads one line (after its time) into the scenario; false with the reason in `*error`.
// The step of a line from its keyword on (words[first]), at `at`.
bool parse_step(const std::vector<std::string_view> &words, std::size_t first, Nanoseconds at,
                unsigned line_number, Scenario &scenario, std::string *error) {
  // `first` is 1 on a line that starts with a time; on an anchored line it is the index after the
  // text and the optional delay.
  if (words.size() <= first) {
    *error = std::string("missing stimulus after the time, ") + kKeywordsExpected;
    return false;
  }
  const Keyword *keyword = nullptr;
  for (const Keyword &k : kKeywords) {
    if (k.word == words[first]) keyword = &k;
  }
  if (keyword == nullptr) {
    *error = "unknown stimulus " + quoted(words[first]) + ", " + kKeywordsExpected;
    return false;
  }
  // The parsers see only the words after the keyword, so args[0] means the same on timed and
  // anchored lines.
  const std::vector<std::string_view> args(words.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                           words.end());
  return keyword->parse(at, line_number, args, scenario, error);
}

constexpr const char *kAnchorExpected =
    "expected after line [containing|matching] \"TEXT\" [+<delay>] and a step, e.g. after line \"Semaphore "
    "Created\" +300ms press 500ms";

// after line [containing|matching] "TEXT" [+<delay>] <step>: the step's times count from the
// end of the first console line that matches TEXT.
bool parse_anchored(const std::vector<std::string_view> &words, unsigned line_number, Scenario &scenario,
                    std::string *error) {
  // `i` walks over the optional parts. In after line "Semaphore Created" +300ms press 500ms, the
  // text is word 2, the delay word 3, and the step starts at word 4 with 300ms as its time.
  std::size_t i = 1;
  if (words.size() <= i || words[i] != "line") {
    *error = std::string("missing line after after, ") + kAnchorExpected;
    return false;
  }
  ++i;
  Anchor anchor;
  // With neither word, `match` keeps the default that Anchor gives it.
  if (words.size() > i && words[i] == "matching") {
    anchor.match = LineMatch::pattern;
    ++i;
  } else if (words.size() > i && words[i] == "containing") {
    anchor.match = LineMatch::containing;
    ++i;
  }
  if (words.size() <= i) {
    *error = std::string("missing text after line, ") + kAnchorExpected;
    return false;
  }
  const auto text = unquote(words[i], error);
  if (!text) return false;
  anchor.text = *text;
  std::string why;
  // A pattern that passes is charged to the budget all patterns share, but a repeated text gets
  // its stored verdict and is not charged again. RE2's reason can quote part of the pattern, hence
  // printable().
  if (anchor.match == LineMatch::pattern && !check_pattern(anchor.text, &why)) {
    *error = "bad regular expression " + quote(anchor.text) + ": " + printable(why);
    return false;
  }
  ++i;
  // Without a delay the step is due as soon as the matching line ends.
  Nanoseconds delay = 0;
  if (words.size() > i && words[i].starts_with('+')) {
    const auto d = parse_duration(words[i].substr(1), &why);
    if (!d) {
      *error = "bad delay after the text: " + why;
      return false;
    }
    delay = *d;
    ++i;
  }
  // Refused before parse_step() because Scenario::end is a bare time with no anchor index, so the
  // delay would be taken as a time from reset.
  if (words.size() > i && words[i] == "end") {
    *error = "an end cannot count from a line, expected a time from reset (or --for)";
    return false;
  }
  // The sizes before the step show afterwards which list it added to, as the keyword parsers know
  // nothing of anchors.
  const std::size_t stimuli = scenario.stimuli.size();
  const std::size_t expectations = scenario.expectations.size();
  if (!parse_step(words, i, delay, line_number, scenario, error)) return false;
  // The index is the anchor's place in the list, taken just before it is added. The anchor goes in
  // only after the step parsed, so a refused line leaves no anchor behind.
  const auto index = static_cast<std::uint32_t>(scenario.anchors.size());
  scenario.anchors.push_back(std::move(anchor));
  // Only the last entry of a list gets the anchor. A keyword parser that added two entries of one
  // kind would leave the first without it, counting from reset.
  if (scenario.expectations.size() > expectations) scenario.expectations.back().anchor = index;
  if (scenario.stimuli.size() > stimuli) {
    scenario.stimuli.back().anchor = index;
    scenario.expectations.push_back({line_number, nullptr, AnchorCame{}, index});
  }
  return true;
}

bool parse_line(std::string_view line, unsigned line_number, Scenario &scenario, std::string *error) {
  const auto words = split_words(line);
  // Blank lines and lines with only a comment are valid and add nothing.
  if (words.empty()) return true;
  if (words[0] == "after") return parse_anchored(words, line_number, scenario, error);
  std::string why;
  const auto at = parse_duration(words[0], &why);
  if (!at) {
    *error = "bad time at the start of the line: " + why +
             " (or after line \"TEXT\" for a step that counts from a line)";
    return false;
  }
  return parse_step(words, 1, *at, line_number, scenario, error);
}

// Room for the stimuli and expectations of `text`, made before they are read: a vector that
// grows by doubling would hold up to three times what a long scenario needs while it grows.
void reserve_for(std::string_view text, Scenario &scenario) {
  std::size_t stimuli = 0;
  std::size_t expectations = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Cutting at kMaxLineBytes bounds the work on a huge line, which parse_scenario() refuses
    // anyway. For a last line without '\n', `end` is npos and the minimum is the limit.
    const auto words = split_words(text.substr(0, std::min(end, kMaxLineBytes)));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A step needs at least a time and a keyword. The lines are only counted here, not checked, so
    // errors are left to parse_line().
    if (words.size() < 2) continue;
    if (std::find(words.begin(), words.end(), "expect") != words.end()) {
      ++expectations;
    } else {
      ++stimuli;
    }
  }
  scenario.stimuli.reserve(stimuli);
  scenario.expectations.reserve(expectations);
}

}  // namespace

ParseResult parse_scenario(std::string_view text, bool end_overridden) {
  ParseResult result;
  reserve_for(text, result.scenario);
  // Counts each refused line but keeps the text of the first kMaxReportedErrors only. Lines are
  // read in order, so `errors` is sorted by line, which the merge below relies on.
  auto refuse = [&result](unsigned line, std::string message) {
    ++result.bad_lines;
    if (result.errors.size() < kMaxReportedErrors) result.errors.push_back({line, std::move(message)});
  };
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark, as some editors write
  unsigned line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Refused without being split into words. Its number was already counted, so later lines keep
    // their right numbers.
    if (line.size() > kMaxLineBytes) {
      refuse(line_number, "line of " + std::to_string(line.size()) + " bytes, expected at most " +
                              std::to_string(kMaxLineBytes));
      continue;
    }
    std::string error;
    // A bad line doesn't stop the loop, so one pass names the errors of the whole file.
    if (!parse_line(line, line_number, result.scenario, &error)) refuse(line_number, error);
  }
  // The checks across lines need every line read; they take what was read, so that the errors
  // of a file are named in one pass, in line order.
  std::vector<ScenarioError> across;
  check_times(result.scenario, end_overridden, [&across](unsigned line, std::string error) {
    across.push_back({line, std::move(error)});
  });
  if (across.empty()) return result;
  // One error a line (the first found): a line may clash with the end and with another line.
  std::stable_sort(across.begin(), across.end(),
                   [](const ScenarioError &a, const ScenarioError &b) { return a.line < b.line; });
  // std::unique keeps the first of equal neighbours, and the stable sort left each line's errors
  // in the order found, so the first one found stays.
  across.erase(std::unique(across.begin(), across.end(),
                           [](const ScenarioError &a, const ScenarioError &b) { return a.line == b.line; }),
               across.end());
  result.bad_lines += across.size();
  std::vector<ScenarioError> merged;
  // On equal lines std::merge takes from the first range first, so an error from reading the line
  // comes before one from the checks across lines and is the one that the next step keeps.
  std::merge(std::make_move_iterator(result.errors.begin()), std::make_move_iterator(result.errors.end()),
             std::make_move_iterator(across.begin()), std::make_move_iterator(across.end()),
             std::back_inserter(merged),
             [](const ScenarioError &a, const ScenarioError &b) { return a.line < b.line; });
  merged.erase(std::unique(merged.begin(), merged.end(),
                           [](const ScenarioError &a, const ScenarioError &b) { return a.line == b.line; }),
               merged.end());
  if (merged.size() > kMaxReportedErrors) merged.resize(kMaxReportedErrors);
  result.errors = std::move(merged);
  return result;
}

void apply_pot(const PotValue &value, Board &board) {
  if (value.raw) {
    // parse_pot_value() admits codes up to 65535, so the cast loses nothing for a parsed value; a
    // larger one from another caller would be reduced modulo 65536.
    board.set_pot_raw(static_cast<std::uint16_t>(value.value));
  } else {
    board.set_pot_millivolts(value.value);
  }
}

}  // namespace potlamp::sim
