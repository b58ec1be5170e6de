/*
 * Turns the words of a scenario line into a stimulus, an expectation or the end of the run, checks
 * the times across lines, and breaks a ramp into single pot settings on the board. The line
 * parsers put their result into the scenario only once the last word is accepted, so a refused
 * line leaves it unchanged and its reason in `*error`. check_times compares lines with each other,
 * so it belongs after the last one is parsed. kEndOfRun is both the largest time and the mark of
 * an open window, so computed ends must stay below it.
 */
#include "sim/scenario/scenario_lines.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "sim/board/button.h"
#include "sim/engine/time_text.h"
#include "sim/scenario/anchors.h"
#include "sim/scenario/quoted_text.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/stimulus_feed.h"
#include "sim/scenario/stimulus_spans.h"

namespace potlamp::sim {
namespace {

using Args = std::vector<std::string_view>;

std::string word(std::string_view text) {
  return shown_word(text);
}

// A duration after `keyword` at args[i]; `what` names it in the error.
std::optional<Nanoseconds> duration_at(const Args &args, std::size_t i, const char *keyword, const char *what,
                                       std::string *error) {
  if (args.size() <= i) {
    *error = std::string("missing ") + what + " after " + keyword;
    return std::nullopt;
  }
  std::string why;
  const auto d = parse_duration(args[i], &why);
  if (!d) *error = std::string("bad ") + what + ": " + why;
  return d;
}

std::optional<std::uint32_t> millivolts(std::string_view text, const char *what, std::string *error) {
  std::string why;
  const auto value = parse_pot_value(text, &why);
  if (!value) {
    *error = std::string("bad ") + what + ": " + why;
    return std::nullopt;
  }
  // parse_pot_value also accepts raw values, but the ends of a ramp are stored in millivolts, so
  // only voltages pass.
  if (value->raw) {
    *error =
        std::string("bad ") + what + " " + word(text) + ", a ramp runs between voltages such as 0mV and 3.3V";
    return std::nullopt;
  }
  return value->value;
}

// "+-20ms", "+-5%" or the same with "±": the tolerance around `period`.
std::optional<Nanoseconds> tolerance(std::string_view text, Nanoseconds period, std::string *error) {
  // The sign and the percent mark are cut off `text` below, while the errors quote the word as it
  // was written.
  const std::string_view original = text;
  if (text.starts_with("+-")) {
    text.remove_prefix(2);
  } else if (text.starts_with("\u00b1")) {
    text.remove_prefix(std::string_view("\u00b1").size());
  } else {
    *error = "bad tolerance " + word(original) +
             ", expected +- and a duration or a percentage, e.g. +-20ms or +-5%";
    return std::nullopt;
  }
  if (text.ends_with('%')) {
    text.remove_suffix(1);
    unsigned percent = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), percent);
    // from_chars stops at the first character that is no digit, so the check of `end` refuses 2.5%
    // and 5x%. For an unsigned target it takes no minus sign, and a number too large comes back as
    // an error in `ec`.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || percent > 100) {
      *error = "bad tolerance " + word(original) + ", expected a whole percentage from 0 to 100, e.g. +-5%";
      return std::nullopt;
    }
    // Multiplied in 128 bits, since a long period times 100 could pass the range of Nanoseconds;
    // the result is at most the period, so the cast back loses nothing. 5% of 500ms is 500000000 *
    // 5 / 100 = 25000000, that is 25ms.
    return static_cast<Nanoseconds>(static_cast<unsigned __int128>(period) * percent / 100);
  }
  std::string why;
  const auto d = parse_duration(text, &why);
  if (!d) *error = "bad tolerance: " + why;
  return d;
}

// [within <duration>] from args[i] on: the window of a line expectation starting at `at`.
bool line_window(Nanoseconds at, const Args &args, std::size_t i, Window *window, std::string *error) {
  window->from = at;
  // Without within, `to` is left as it was; last_time takes kEndOfRun there as an open window.
  if (args.size() <= i) return true;
  if (args[i] != "within") {
    *error =
        "unexpected " + word(args[i]) + " after the text, expected within <duration> or the end of the line";
    return false;
  }
  const auto d = duration_at(args, i + 1, "within", "window length", error);
  if (!d) return false;
  // Checked before the sum is formed: it must neither wrap round nor equal kEndOfRun, which would
  // turn a bounded window into an open one.
  if (ends_too_late(at, *d)) {
    *error = "window too long: it would end after the largest time";
    return false;
  }
  window->to = at + *d;
  return no_more(args, i + 2, "the window", error);
}

// args[0] is the word line itself, as the caller has dropped a leading no. `i` steps over an
// optional matching or containing, so that the text is at `i` and the window at `i + 1` in each
// form.
bool parse_line_expectation(Nanoseconds at, const Args &args, LineExpectation *e, std::string *error) {
  std::size_t i = 1;  // after "line"
  if (args.size() > i && args[i] == "matching") {
    e->match = LineMatch::pattern;
    ++i;
  } else if (args.size() > i && args[i] == "containing") {
    e->match = LineMatch::containing;
    ++i;
  }
  if (args.size() <= i) {
    *error = "missing text after line, expected a text in double quotes, e.g. line \"Semaphore Created\"";
    return false;
  }
  const auto text = unquote(args[i], error);
  if (!text) return false;
  e->text = *text;
  // Checked here, once per distinct text; the checker compiles it while its window is open.
  std::string why;
  if (e->match == LineMatch::pattern && !check_pattern(e->text, &why)) {
    *error = "bad regular expression " + quote(e->text) + ": " + printable(why);
    return false;
  }
  return line_window(at, args, i + 1, &e->window, error);
}

// args[0] is led. `e` may already be filled when this returns false; parse_expect_line then drops
// it.
bool parse_led_expectation(Nanoseconds at, const Args &args, Expectation *e, std::string *error) {
  if (args.size() < 2) {
    *error = "missing LED after led, expected green, orange, red or blue";
    return false;
  }
  const auto led = led_from_name(args[1]);
  if (!led) {
    *error = "unknown LED " + word(args[1]) + ", expected green, orange, red or blue";
    return false;
  }
  if (args.size() < 3) {
    *error =
        "missing state after the LED, expected lit, dark or blinks <period> +-<tolerance> for <duration>";
    return false;
  }
  if (args[2] == "lit" || args[2] == "dark") {
    e->what = LedExpectation{*led, args[2] == "lit", at};
    return no_more(args, 3, "the state", error);
  }
  if (args[2] != "blinks") {
    *error = "bad LED state " + word(args[2]) +
             ", expected lit, dark or blinks <period> +-<tolerance> for <duration>";
    return false;
  }
  BlinkExpectation blink;
  blink.led = *led;
  const auto period = duration_at(args, 3, "blinks", "period", error);
  if (!period) return false;
  if (*period == 0) {
    *error = "period 0, expected a blink period longer than 0";
    return false;
  }
  blink.period = *period;
  if (args.size() < 5) {
    *error = "missing tolerance after the period, expected e.g. +-20ms or +-5%";
    return false;
  }
  const auto tol = tolerance(args[4], blink.period, error);
  if (!tol) return false;
  // The longest period is the period plus its tolerance. It is a length and not an instant, so it
  // is measured from 0, and the addition is done in 128 bits so that the sum itself cannot wrap.
  if (ends_too_late(0, static_cast<unsigned __int128>(blink.period) + *tol)) {
    *error = "tolerance too large: the longest period would be after the largest time";
    return false;
  }
  blink.tolerance = *tol;
  if (args.size() < 6 || args[5] != "for") {
    *error = "missing for <duration> after the tolerance, expected e.g. for 5s";
    return false;
  }
  const auto length = duration_at(args, 6, "for", "window length", error);
  if (!length) return false;
  if (ends_too_late(at, *length)) {
    *error = "window too long: it would end after the largest time";
    return false;
  }
  // For example, `1s expect led green blinks 500ms +-5% for 5s` gets a tolerance of 25ms and the
  // window from 1s to 6s.
  blink.window = Window{at, at + *length};
  e->what = blink;
  return no_more(args, 7, "the window", error);
}

bool parse_quiet_expectation(Nanoseconds at, const Args &args, Expectation *e, std::string *error) {
  // Unlike a line expectation, quiet has no open form: its length must be given.
  if (args.size() < 2 || args[1] != "for") {
    *error = "missing for <duration> after quiet, expected e.g. quiet for 500ms";
    return false;
  }
  const auto length = duration_at(args, 2, "for", "window length", error);
  if (!length) return false;
  if (ends_too_late(at, *length)) {
    *error = "window too long: it would end after the largest time";
    return false;
  }
  e->what = QuietExpectation{Window{at, at + *length}};
  return no_more(args, 3, "the window", error);
}

// The last instant that a stimulus or expectation needs the run to reach.
Nanoseconds last_time(const Expectation &e) {
  if (const auto *led = std::get_if<LedExpectation>(&e.what)) return led->at;
  Window w;
  if (const auto *line = std::get_if<LineExpectation>(&e.what)) w = line->window;
  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) w = blink->window;
  if (const auto *quiet = std::get_if<QuietExpectation>(&e.what)) w = quiet->window;
  // An open window ends with the run, so only its start has to be reached. A line expected at 2s
  // gives 2s; with within 500ms it gives 2.5s.
  return w.to == kEndOfRun ? w.from : w.to;
}

}  // namespace

// `used` counts the words consumed so far, which makes it the index of the first extra one.
bool no_more(const Args &args, std::size_t used, const char *after, std::string *error) {
  if (args.size() <= used) return true;
  *error = "unexpected " + word(args[used]) + " after " + after + ", expected the end of the line";
  return false;
}

bool ends_too_late(Nanoseconds at, unsigned __int128 length) {
  // Compares by subtraction because `at + length` could wrap. The first test must come first,
  // since `kEndOfRun - 1 - at` would itself wrap for a start at kEndOfRun. With `at` 5ns before
  // kEndOfRun, a length of 4ns passes and 5ns is refused.
  return at >= kEndOfRun || length > kEndOfRun - 1 - at;
}

// args starts after the keyword here, so the voltages are at 0 and 1, over at 2 and the duration
// at 3. Equal voltages are accepted; apply_ramp then sets the same value twice.
bool parse_ramp_line(Nanoseconds at, unsigned line, const Args &args, Scenario &scenario,
                     std::string *error) {
  if (args.size() < 2) {
    *error =
        "missing voltages after ramp, expected ramp <from> <to> over <duration>, e.g. ramp 0mV 3300mV over "
        "2s";
    return false;
  }
  RampStimulus ramp;
  const auto from = millivolts(args[0], "start voltage", error);
  if (!from) return false;
  const auto to = millivolts(args[1], "end voltage", error);
  if (!to) return false;
  if (args.size() < 3 || args[2] != "over") {
    *error = "missing over <duration> after the voltages, expected e.g. ramp 0mV 3300mV over 2s";
    return false;
  }
  const auto duration = duration_at(args, 3, "over", "ramp duration", error);
  if (!duration) return false;
  // StimulusSpans tells a ramp from a pot setting by its length, so a ramp of length 0 would count
  // as a setting there.
  if (*duration == 0) {
    *error = "ramp duration 0, expected a duration longer than 0 (use pot for a step)";
    return false;
  }
  if (ends_too_late(at, *duration)) {
    *error = "ramp too long: it would end after the largest time";  // its steps' times would wrap round
    return false;
  }
  if (!no_more(args, 4, "the ramp", error)) return false;
  ramp.from_mv = *from;
  ramp.to_mv = *to;
  ramp.duration = *duration;
  scenario.stimuli.push_back({.line = line, .at = at, .action = ramp});
  return true;
}

bool parse_xoff_line(Nanoseconds at, unsigned line, const Args &args, Scenario &scenario,
                     std::string *error) {
  if (!no_more(args, 0, "xoff", error)) return false;
  scenario.stimuli.push_back({.line = line, .at = at, .action = SerialStimulus{kXoff}});
  return true;
}

bool parse_xon_line(Nanoseconds at, unsigned line, const Args &args, Scenario &scenario, std::string *error) {
  if (!no_more(args, 0, "xon", error)) return false;
  scenario.stimuli.push_back({.line = line, .at = at, .action = SerialStimulus{kXon}});
  return true;
}

bool parse_expect_line(Nanoseconds at, unsigned line, const Args &args, Scenario &scenario,
                       std::string *error) {
  constexpr const char *kExpected = "expected line, no line, led or quiet";
  Expectation e;
  e.line = line;
  if (args.empty()) {
    *error = std::string("missing expectation after expect, ") + kExpected;
    return false;
  }
  // A no that is not followed by line falls through to the unknown expectation error.
  if (args[0] == "line" || (args[0] == "no" && args.size() > 1 && args[1] == "line")) {
    LineExpectation line_expectation;
    line_expectation.absent = args[0] == "no";
    // Without the no, line is back at index 0, where parse_line_expectation counts from.
    const Args rest(args.begin() + (line_expectation.absent ? 1 : 0), args.end());
    if (!parse_line_expectation(at, rest, &line_expectation, error)) return false;
    e.what = std::move(line_expectation);
  } else if (args[0] == "led") {
    if (!parse_led_expectation(at, args, &e, error)) return false;
  } else if (args[0] == "quiet") {
    if (!parse_quiet_expectation(at, args, &e, error)) return false;
  } else {
    *error = "unknown expectation " + word(args[0]) + ", " + kExpected;
    return false;
  }
  scenario.expectations.push_back(std::move(e));
  return true;
}

bool parse_end_line(Nanoseconds at, unsigned line, const Args &args, Scenario &scenario, std::string *error) {
  // The first end stands. A second one is refused before its own words are looked at.
  if (scenario.end) {
    *error = "a second end, the run already ends at " + format_time(*scenario.end) + " (line " +
             std::to_string(scenario.end_line) + ")";
    return false;
  }
  if (!no_more(args, 0, "end", error)) return false;
  scenario.end = at;
  scenario.end_line = line;
  return true;
}

// Reports through `refuse` and carries on, so one call can name several lines, and the same line
// both for lying past the end and for an overlap.
void check_times(const Scenario &scenario, bool end_overridden,
                 const std::function<void(unsigned line, std::string error)> &refuse) {
  // With --for the command line decides where the run ends, as it does for a scenario without
  // an end line: what lies beyond does not run, and an expectation there fails saying so.
  if (scenario.end && !end_overridden) {
    const Nanoseconds end = *scenario.end;
    const std::string after_end = ", after the end of the run at " + format_time(end) + " (line " +
                                  std::to_string(scenario.end_line) + ")";
    for (const Stimulus &s : scenario.stimuli) {
      // Only the start of a stimulus is held against the end, while an expectation must fit in
      // whole. With the end at 5s, a ramp at 4s over 2s passes, but quiet at 4s for 2s is refused
      // because it needs 6s.
      if (s.at > end && s.anchor == kNoAnchor) refuse(s.line, "stimulus at " + format_time(s.at) + after_end);
    }
    for (const Expectation &e : scenario.expectations) {
      if (e.anchor == kNoAnchor && last_time(e) > end)
        refuse(e.line, "expectation up to " + format_time(last_time(e)) + after_end);
    }
  }
  // In time order (at one start the longest first, so that an instant there lies inside it),
  // each stretch against those before it: every overlap is named, each with both lines.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < scenario.stimuli.size(); ++i) {
    if (scenario.stimuli[i].anchor == kNoAnchor) order.push_back(i);  // else it counts from a line
  }
  const auto key = [&scenario](std::uint32_t i) {
    const Stimulus &s = scenario.stimuli[i];
    // Subtracting from kEndOfRun turns the ascending sort into longest first. A ramp from 1s to 3s
    // thus comes before a pot setting at 1s.
    return std::tuple(s.at, kEndOfRun - last_effect(s, s.at), s.line);
  };
  std::sort(order.begin(), order.end(), [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  StimulusSpans spans;
  for (const std::uint32_t i : order) {
    const Stimulus &s = scenario.stimuli[i];
    if (auto overlap = spans.take(s, s.at))
      refuse(std::max(s.line, overlap->other_line), std::move(overlap->message));
  }
}

void apply_ramp(const RampStimulus &ramp, Nanoseconds at, Board &board) {
  const std::uint32_t span =
      ramp.from_mv > ramp.to_mv ? ramp.from_mv - ramp.to_mv : ramp.to_mv - ramp.from_mv;
  // The smaller of one step per millivolt and one per millisecond. 0mV to 3300mV over 2s gives
  // min(3300, 2000) = 2000 steps 1ms apart; 0mV to 100mV over 2s gives 100 steps 20ms apart. At
  // least 1 keeps the divisions below valid when the span is 0 or the ramp is shorter than 1ms.
  const Nanoseconds steps =
      std::max<Nanoseconds>(1, std::min<Nanoseconds>(span, ramp.duration / kMillisecond));
  for (Nanoseconds i = 0; i <= steps; ++i) {
    // Steps past the largest time are never reached; none wraps round to an early one.
    const Nanoseconds t =
        later_by(at, static_cast<Nanoseconds>(static_cast<unsigned __int128>(ramp.duration) * i / steps));
    if (t == kEndOfRun) break;
    // Multiplying before dividing keeps the line straight and makes the last step land exactly on
    // `to_mv`. Step 1000 of 2000 over 3300mV has moved 1650mV.
    const std::uint32_t moved = static_cast<std::uint32_t>(static_cast<std::uint64_t>(span) * i / steps);
    // The values are unsigned, so the direction is chosen here instead of by a signed difference.
    const std::uint32_t mv = ramp.to_mv >= ramp.from_mv ? ramp.from_mv + moved : ramp.from_mv - moved;
    // `mv` is copied because the event runs after this loop has ended; `board` is held by
    // reference and must still exist then.
    board.at(t, [mv, &board] { board.set_pot_millivolts(mv); });
  }
}

}  // namespace potlamp::sim
