/*
 * Watches a run's console and LED events and judges at its end whether the expectations held. The
 * event methods only gather evidence: each expectation has a Progress at the same index, and the
 * LED states are shared by all of them. The verdicts fall in finish, which calls judge for each
 * expectation and collects the failures in words. Events must arrive in order of time, and finish
 * belongs after the last one, because an LED's final state is read from what the events left
 * behind.
 */
#include "sim/expectations.h"

#include <algorithm>

#include <re2/re2.h>

#include "sim/quoted_text.h"
#include "sim/time_text.h"

namespace potlamp::sim {
namespace {

// Used as an index into the four-entry LED arrays, so the enumerators must stay within 0 to 3.
unsigned index_of(Led led) { return static_cast<unsigned>(led); }

// Needs no special case for kEndOfRun: it is the largest Nanoseconds value, so the upper test then
// holds for any time.
bool inside(const Window &w, Nanoseconds t) { return t >= w.from && t <= w.to; }

std::string window_text(const Window &w) {
  if (w.to == kEndOfRun) return w.from == 0 ? "during the run" : "from " + format_time(w.from) + " to the end of the run";
  return "from " + format_time(w.from) + " to " + format_time(w.to);
}

std::string line_text(const LineExpectation &e) {
  return std::string(e.absent ? "no console line " : "a console line ") + (e.matching ? "matching " : "") + quote(e.text);
}

// Levenshtein distance, for pointing at the line that was probably meant.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the edit table is enough. Before each pass row[j] is the distance from the
  // characters of a handled so far to the first j of b; at the start that is j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three choices are dropping a character of a, inserting one of b, or pairing the two at
      // a cost of 0 or 1. "cat" against "cart" gives 1. The old row[j] was saved in above because
      // the next column needs it as its diagonal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string state_text(bool lit) { return lit ? "lit" : "dark"; }

std::string run_ended(Nanoseconds end, Nanoseconds needed) {
  return "the run ended at " + format_time(end) + ", before " + format_time(needed);
}

}  // namespace

std::shared_ptr<const re2::RE2> compile_pattern(const std::string &text, std::string *error) {
  re2::RE2::Options options;
  // A bad pattern is reported to the caller through error, so RE2's own logging is switched off.
  options.set_log_errors(false);
  auto pattern = std::make_shared<const re2::RE2>(text, options);
  if (pattern->ok()) return pattern;
  *error = pattern->error();
  return nullptr;
}

bool pattern_matches(const re2::RE2 &pattern, std::string_view text) {
  // A partial match succeeds anywhere in the line; a pattern meant for the whole line needs its
  // own anchors.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

std::optional<Led> led_from_name(std::string_view name) {
  for (const Led led : {Led::green, Led::orange, Led::red, Led::blue}) {
    if (name == led_name(led)) return led;
  }
  return std::nullopt;
}

// progress_ is sized from the member expectations_, not from the moved-from parameter. This relies
// on expectations_ being declared before progress_ in the class.
ExpectationChecker::ExpectationChecker(std::vector<Expectation> expectations, const std::array<bool, 4> &lit)
    : expectations_(std::move(expectations)), progress_(expectations_.size()), lit_(lit) {}

// The byte's value does not matter, only its time. Its line is not complete yet, so want_line asks
// console_line to fill in the text when the line ends.
void ExpectationChecker::console_byte(Nanoseconds t, std::uint8_t) {
  for (std::size_t i = 0; i < expectations_.size(); ++i) {
    const auto *quiet = std::get_if<QuietExpectation>(&expectations_[i].what);
    Progress &p = progress_[i];
    if (quiet != nullptr && !p.first_byte && inside(quiet->window, t)) {
      p.first_byte = t;
      p.want_line = true;
    }
  }
}

void ExpectationChecker::note_line(const LineExpectation &e, Progress &p, Nanoseconds t, std::string_view text) {
  const bool in_window = inside(e.window, t);
  // The line of the window nearest to the expected text (the first, for a regular expression).
  if (in_window) {
    const std::size_t d = e.matching ? 0 : distance(text, e.text);
    // The first line in the window is always taken. After that only a strictly smaller distance
    // replaces it, so the earlier of two equally near lines stays; for a regular expression all
    // distances are 0 and the first line stays.
    if (p.window_lines++ == 0 || d < p.nearest_distance) {
      p.nearest_line = text;
      p.nearest_t = t;
      p.nearest_distance = d;
    }
  }
  const bool match = e.matching ? pattern_matches(*e.pattern, text) : text == e.text;
  if (!match) return;
  // Once a hit is set, later matches change nothing. A hit also overwrites the text of an earlier
  // match outside the window, as both share hit_text.
  if (in_window && !p.hit) {
    p.hit = t;
    p.hit_text = text;
  } else if (!in_window && !p.hit) {
    // Keep the match nearest the window: the last one before it, unless the first after it is nearer.
    const bool take = !p.hit_outside || t < e.window.from ||
                      (*p.hit_outside < e.window.from && t - e.window.to < e.window.from - *p.hit_outside);
    // With a window from 2s to 3s, a match at 1s lies 1s away; one at 3.5s lies 0.5s away and
    // replaces it. A match kept from after the window is not replaced by later ones, which are
    // further off.
    if (take) {
      p.hit_outside = t;
      p.hit_text = text;
    }
  }
}

void ExpectationChecker::console_line(Nanoseconds t, std::string_view text) {
  for (std::size_t i = 0; i < expectations_.size(); ++i) {
    Progress &p = progress_[i];
    if (const auto *line = std::get_if<LineExpectation>(&expectations_[i].what)) note_line(*line, p, t, text);
    // This is the first line to end after the noted byte, hence the one the byte belongs to.
    if (p.want_line) {
      p.byte_line = text;
      p.want_line = false;
    }
  }
}

void ExpectationChecker::led(Nanoseconds t, Led led, bool lit) {
  const unsigned n = index_of(led);
  for (std::size_t i = 0; i < expectations_.size(); ++i) {
    Progress &p = progress_[i];
    if (const auto *state = std::get_if<LedExpectation>(&expectations_[i].what)) {
      // A change after the instant fixes the state at the instant: the one before this change.
      if (state->led == led && !p.decided && t > state->at) {
        // lit_ and since_ still hold the state before this change. For an instant of 100, changes
        // at 100 and 150 decide on the second, with the state set at 100.
        p.decided = true;
        p.was_lit = lit_[n];
        p.since = since_[n];
      }
    } else if (const auto *blink = std::get_if<BlinkExpectation>(&expectations_[i].what)) {
      if (blink->led == led && inside(blink->window, t)) p.changes.push_back(t);
    }
  }
  // Must follow the loop, which reads the previous state from these arrays.
  lit_[n] = lit;
  since_[n] = t;
  changed_[n] = true;
}

std::vector<Failure> ExpectationChecker::finish(Nanoseconds end) {
  std::vector<Failure> failures;
  for (std::size_t i = 0; i < expectations_.size(); ++i) {
    if (auto failure = judge(expectations_[i], progress_[i], end)) failures.push_back(std::move(*failure));
  }
  return failures;
}

// An empty result means that the expectation holds. For an LED it may also complete the Progress,
// which is why that is not const.
std::optional<Failure> ExpectationChecker::judge(const Expectation &e, Progress &p, Nanoseconds end) {
  Failure f{e.where, "", ""};

  if (const auto *line = std::get_if<LineExpectation>(&e.what)) {
    // A window that the run never reached, or left before its end, was not watched through.
    const bool cut_short = line->window.from > end || (line->window.to != kEndOfRun && line->window.to > end);
    // The time the run should have reached: for a window from 2s to 5s, a run ending at 1s is told
    // 2s, and one ending at 3s is told 5s.
    const Nanoseconds needed = line->window.from > end ? line->window.from : line->window.to;
    if (line->absent) {
      if (!p.hit && cut_short) {
        f.expected = line_text(*line) + " " + window_text(line->window);
        f.seen = "no such line; " + run_ended(end, needed);
        return f;
      }
      // A forbidden line that did appear fails even in a run cut short; only its absence needs the
      // whole window.
      if (!p.hit) return std::nullopt;
      f.expected = line_text(*line) + " " + window_text(line->window);
      f.seen = quote(p.hit_text) + " at " + format_time(*p.hit);
      return f;
    }
    // One match settles it, even if the run ended before the window did.
    if (p.hit) return std::nullopt;
    f.expected = line_text(*line) + " " + window_text(line->window);
    // A run that ended inside the window is the reason, whatever came before the window.
    if (cut_short) {
      f.seen = "no such line; " + run_ended(end, needed);
    } else if (p.hit_outside) {
      f.seen = quote(p.hit_text) + " at " + format_time(*p.hit_outside) + ", outside the window";
    } else if (p.window_lines == 0) {
      f.seen = "no console line at all in the window";
    } else {
      f.seen = "no such line; " + std::to_string(p.window_lines) + " other line" + (p.window_lines == 1 ? "" : "s") +
               " in the window, " + (line->matching ? "the first " : "the nearest ") + quote(p.nearest_line) + " at " +
               format_time(p.nearest_t);
    }
    return f;
  }

  if (const auto *state = std::get_if<LedExpectation>(&e.what)) {
    f.expected = std::string(led_name(state->led)) + " LED " + state_text(state->lit) + " at " + format_time(state->at);
    if (state->at > end) {
      f.seen = run_ended(end, state->at);
      return f;
    }
    const unsigned n = index_of(state->led);
    // No change came after the instant, so the last known state is the one that held then.
    if (!p.decided) {
      p.was_lit = lit_[n];
      p.since = changed_[n] ? since_[n] : 0;
    }
    if (p.was_lit == state->lit) return std::nullopt;
    f.seen = state_text(p.was_lit) + (p.since == 0 ? std::string(" since reset") : " since " + format_time(p.since));
    return f;
  }

  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) {
    // Unsigned subtraction would wrap when the tolerance exceeds the period, so the lower bound
    // stops at 0.
    const Nanoseconds low = blink->period > blink->tolerance ? blink->period - blink->tolerance : 0;
    const Nanoseconds high = blink->period + blink->tolerance;
    f.expected = std::string(led_name(blink->led)) + " LED blinking with a period of " + format_time(blink->period) +
                 " +-" + format_time(blink->tolerance) + " " + window_text(blink->window);
    const Nanoseconds to = blink->window.to == kEndOfRun ? end : blink->window.to;
    if (to > end) {
      f.seen = run_ended(end, to);
      return f;
    }
    const std::vector<Nanoseconds> &c = p.changes;
    // A period spans three changes, so with fewer there is nothing to measure.
    if (c.size() < 3) {
      f.seen = std::to_string(c.size()) + " change" + (c.size() == 1 ? "" : "s") + " in the window";
      for (std::size_t k = 0; k < c.size(); ++k) f.seen += (k == 0 ? ", at " : " and ") + format_time(c[k]);
      return f;
    }
    for (std::size_t k = 0; k + 2 < c.size(); ++k) {
      // Measured between changes in the same direction, so lit and dark times may differ: changes
      // at 0, 400 and 1000 ms make a period of 1000 ms.
      const Nanoseconds period = c[k + 2] - c[k];
      if (period < low || period > high) {
        f.seen = "a period of " + format_time(period) + " from " + format_time(c[k]) + " to " + format_time(c[k + 2]);
        return f;
      }
    }
    // A blink that stops (or starts late) inside the window leaves a gap longer than a period.
    if (c.front() - blink->window.from > high) {
      f.seen = "no change from " + format_time(blink->window.from) + " to " + format_time(c.front());
      return f;
    }
    if (to - c.back() > high) {
      f.seen = "no change from " + format_time(c.back()) + " to " + format_time(to);
      return f;
    }
    return std::nullopt;
  }

  const auto &quiet = std::get<QuietExpectation>(e.what);
  f.expected = "no console output " + window_text(quiet.window);
  // Output already seen is a failure however early the run ended, so it is tested before the run's
  // length.
  if (p.first_byte) {
    f.seen = "output at " + format_time(*p.first_byte) +
             (p.byte_line.empty() && p.want_line ? std::string(" (a line not yet ended)") : " in the line " + quote(p.byte_line));
    return f;
  }
  if (quiet.window.to != kEndOfRun && quiet.window.to > end) {
    f.seen = run_ended(end, quiet.window.to);
    return f;
  }
  return std::nullopt;
}

}  // namespace potlamp::sim
