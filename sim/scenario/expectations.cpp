#include "sim/scenario/expectations.h"

#include <re2/re2.h>

#include <algorithm>
#include <tuple>

#include "sim/engine/time_text.h"
#include "sim/scenario/anchors.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::sim {
namespace {

// Lines kept from before a window, and lines watched after a window that failed, to name a
// matching line that came outside it.
constexpr std::size_t kLinesAround = 64;
// The bytes of each text that the distance to the nearest line compares: enough to point at a
// typo, and a cost per line that neither the expected text nor the window makes grow.
constexpr std::size_t kComparedBytes = 64;

unsigned index_of(Led led) {
  return static_cast<unsigned>(led);
}

bool inside(const Window &w, Nanoseconds t) {
  return t >= w.from && t <= w.to;
}

std::string window_text(const Window &w) {
  if (w.to == kEndOfRun)
    return w.from == 0 ? "during the run" : "from " + format_time(w.from) + " to the end of the run";
  return "from " + format_time(w.from) + " to " + format_time(w.to);
}

// "", "containing " or "matching ": how a line is compared with a text, in words.
const char *how(LineMatch match) {
  static constexpr const char *kHow[] = {"", "containing ", "matching "};
  return kHow[static_cast<int>(match)];
}

std::string line_text(const LineExpectation &e) {
  return std::string(e.absent ? "no console line " : "a console line ") + how(e.match) + quote(e.text);
}

// An anchored expectation's times count from its anchor; once that came at `t`, from reset.
void count_from(Expectation &e, Nanoseconds t) {
  const auto move = [t](Window &w) {
    w.from = later_by(t, w.from);
    if (w.to != kEndOfRun) w.to = later_by(t, w.to);
  };
  if (auto *line = std::get_if<LineExpectation>(&e.what)) move(line->window);
  if (auto *state = std::get_if<LedExpectation>(&e.what)) state->at = later_by(t, state->at);
  if (auto *blink = std::get_if<BlinkExpectation>(&e.what)) move(blink->window);
  if (auto *quiet = std::get_if<QuietExpectation>(&e.what)) move(quiet->window);
}

// Levenshtein distance between the first kComparedBytes of each text, for pointing at the line
// that was probably meant; `limit` when it is that or more (the nearest line so far is as near).
std::size_t distance(std::string_view a, std::string_view b, std::size_t limit) {
  a = a.substr(0, kComparedBytes);
  b = b.substr(0, kComparedBytes);
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) >= limit) return limit;
  std::array<std::size_t, kComparedBytes + 1> row{};
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t smallest = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      smallest = std::min(smallest, row[j]);
    }
    if (smallest >= limit) return limit;  // every later row is at least as far
  }
  return std::min(row[b.size()], limit);
}

bool line_matches(const LineExpectation &e, const re2::RE2 *pattern, std::string_view text) {
  return potlamp::sim::line_matches(e.match, e.text, pattern, text);
}

// When an expectation starts to be watched: the start of its window, or its instant.
Nanoseconds start_of(const Expectation &e) {
  if (const auto *led = std::get_if<LedExpectation>(&e.what)) return led->at;
  if (const auto *line = std::get_if<LineExpectation>(&e.what)) return line->window.from;
  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) return blink->window.from;
  return std::get<QuietExpectation>(e.what).window.from;
}

Window window_of(const Expectation &e) {
  if (const auto *line = std::get_if<LineExpectation>(&e.what)) return line->window;
  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) return blink->window;
  return std::get<QuietExpectation>(e.what).window;
}

std::string state_text(bool lit) {
  return lit ? "lit" : "dark";
}

std::string run_ended(Nanoseconds end, Nanoseconds needed) {
  return "the run ended at " + format_time(end) + ", before " + format_time(needed);
}

}  // namespace

// What has been seen for one expectation since its window opened.
struct ExpectationChecker::Progress {
  std::uint32_t index = 0;
  bool decided = false;  // the verdict is known; a failed line window still looks for a match after it
  // Lines: the first matching line in the window, the nearest outside it, and the line of the
  // window nearest to the expected text, to show when the expected one never came.
  std::shared_ptr<const re2::RE2> pattern;
  std::optional<Nanoseconds> hit;
  std::optional<Nanoseconds> hit_outside;
  std::string hit_text;
  std::size_t window_lines = 0;
  std::size_t lines_after = 0;
  bool has_nearest = false;
  std::string nearest_line;
  Nanoseconds nearest_t = 0;
  std::size_t nearest_distance = 0;
  // Blinking: the changes in the window.
  std::vector<Nanoseconds> changes;
  // Quiet: the first byte in the window and the line it belongs to.
  std::optional<Nanoseconds> first_byte;
  bool want_line = false;
  std::string byte_line;
};

bool line_matches(LineMatch match, const std::string &text, const re2::RE2 *pattern, std::string_view line) {
  switch (match) {
    case LineMatch::equal:
      return line == text;
    case LineMatch::containing:
      return line.find(text) != std::string_view::npos;
    case LineMatch::pattern:
      return pattern != nullptr && pattern_matches(*pattern, line);
  }
  return false;
}

std::optional<Led> led_from_name(std::string_view name) {
  for (const Led led : {Led::green, Led::orange, Led::red, Led::blue}) {
    if (name == led_name(led)) return led;
  }
  return std::nullopt;
}

std::string expected_text(const Expectation &e) {
  if (const auto *line = std::get_if<LineExpectation>(&e.what))
    return line_text(*line) + " " + window_text(line->window);
  if (const auto *state = std::get_if<LedExpectation>(&e.what)) {
    return std::string(led_name(state->led)) + " LED " + state_text(state->lit) + " at " +
           format_time(state->at);
  }
  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) {
    return std::string(led_name(blink->led)) + " LED blinking with a period of " +
           format_time(blink->period) + " +-" + format_time(blink->tolerance) + " " +
           window_text(blink->window);
  }
  if (const auto *quiet = std::get_if<QuietExpectation>(&e.what))
    return "no console output " + window_text(quiet->window);
  return "the console line this step counts from";
}

ExpectationChecker::ExpectationChecker(std::vector<Expectation> expectations, const std::array<bool, 4> &lit,
                                       std::string source, std::vector<Anchor> anchors)
    : expectations_(std::move(expectations)),
      source_(std::move(source)),
      anchors_(std::move(anchors)),
      anchor_watch_(std::make_unique<AnchorWatch>(anchors_)),
      anchored_(anchors_.size(), kNoAnchor),
      undecided_(expectations_.size()),
      decided_at_(expectations_.size(), kEndOfRun),
      lit_(lit) {
  for (std::uint32_t i = 0; i < expectations_.size(); ++i) {
    if (expectations_[i].anchor == kNoAnchor) {
      waiting_.push_back(i);
    } else {
      anchored_[expectations_[i].anchor] = i;
      ++awaiting_anchors_;
    }
  }
  std::sort(waiting_.begin(), waiting_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return later(a, b); });
}

bool ExpectationChecker::later(std::uint32_t a, std::uint32_t b) const {
  // The earliest start last; at one instant windows before LED states (which wait for every
  // change at their instant), and the order given.
  const auto key = [this](std::uint32_t i) {
    return std::tuple(start_of(expectations_[i]),
                      std::holds_alternative<LedExpectation>(expectations_[i].what), i);
  };
  return key(a) > key(b);
}

void ExpectationChecker::anchor_came(std::uint32_t anchor, Nanoseconds t) {
  const std::uint32_t index = anchored_[anchor];
  if (index == kNoAnchor) return;
  anchored_[anchor] = kNoAnchor;
  --awaiting_anchors_;
  Expectation &e = expectations_[index];
  if (std::holds_alternative<AnchorCame>(e.what)) {
    e.anchor = kNoAnchor;
    decided(index, t);  // a stimulus's anchor: it came, which is all this line expects
    return;
  }
  count_from(e, t);
  e.anchor = kNoAnchor;  // its times count from reset now
  const auto at = std::upper_bound(waiting_.begin(), waiting_.end(), index,
                                   [this](std::uint32_t a, std::uint32_t b) { return later(a, b); });
  waiting_.insert(at, index);
}

ExpectationChecker::~ExpectationChecker() = default;

std::string ExpectationChecker::where(const Expectation &e) const {
  return e.origin != nullptr ? e.origin : source_ + ":" + std::to_string(e.line);
}

void ExpectationChecker::start_until(Nanoseconds t, bool final) {
  while (!waiting_.empty()) {
    const Expectation &e = expectations_[waiting_.back()];
    const Nanoseconds from = start_of(e);
    // An LED state at an instant takes every change at that instant, so it waits for a later one.
    const bool due = std::holds_alternative<LedExpectation>(e.what) && !final ? from < t : from <= t;
    if (!due) return;
    start(waiting_.back());
    waiting_.pop_back();
  }
}

void ExpectationChecker::start(std::size_t index) {
  const Expectation &e = expectations_[index];
  if (const auto *state = std::get_if<LedExpectation>(&e.what)) {
    decided(index, state->at);
    const unsigned n = index_of(state->led);
    if (lit_[n] == state->lit) return;
    Failure f{where(e), expected_text(e),
              state_text(lit_[n]) + (changed_[n] && since_[n] != 0 ? " since " + format_time(since_[n])
                                                                   : std::string(" since reset"))};
    f.index = index;
    failures_.push_back({static_cast<std::uint32_t>(index), std::move(f)});
    return;
  }
  auto p = std::make_unique<Progress>();
  p->index = static_cast<std::uint32_t>(index);
  if (const auto *line = std::get_if<LineExpectation>(&e.what)) {
    if (line->match == LineMatch::pattern) {
      std::string error;
      p->pattern = compile_pattern(line->text, &error);
    }
    // The last matching line before the window, among those kept.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
      if (it->t < line->window.from && line_matches(*line, p->pattern.get(), it->text)) {
        p->hit_outside = it->t;
        p->hit_text = it->text;
        break;
      }
    }
  }
  next_close_ = std::min(next_close_, window_of(e).to);
  active_.push_back(std::move(p));
}

void ExpectationChecker::note_line(const LineExpectation &e, Progress &p, Nanoseconds t,
                                   std::string_view text) {
  const bool in_window = inside(e.window, t);
  if (!in_window) ++p.lines_after;
  // The line of the window nearest to the expected text (the first, for a regular expression);
  // an empty line is near to no text worth naming.
  if (in_window && !e.absent) ++p.window_lines;
  if (in_window && !e.absent && !text.empty()) {
    const std::size_t limit = p.has_nearest ? p.nearest_distance : SIZE_MAX;
    const std::size_t d = e.match == LineMatch::pattern ? 0 : distance(text, e.text, limit);
    if (!p.has_nearest || d < p.nearest_distance) {
      p.has_nearest = true;
      p.nearest_line = text;
      p.nearest_t = t;
      p.nearest_distance = d;
    }
  }
  if (!line_matches(e, p.pattern.get(), text)) return;
  hit_ = true;
  if (in_window) {
    p.hit = t;
    p.hit_text = text;
  } else if (!p.hit_outside || t - e.window.to < e.window.from - *p.hit_outside) {
    // The first match after the window, when it is nearer than the last one before it.
    p.hit_outside = t;
    p.hit_text = text;
  }
}

void ExpectationChecker::decide_until(Nanoseconds t, bool final) {
  if (!final && !hit_ && t <= next_close_) return;
  hit_ = false;
  next_close_ = kEndOfRun;
  for (std::size_t i = 0; i < active_.size();) {
    Progress &p = *active_[i];
    const Expectation &e = expectations_[p.index];
    const Window w = window_of(e);
    const bool closed = final || w.to < t;
    bool done = closed;
    if (const auto *line = std::get_if<LineExpectation>(&e.what)) {
      // A failed window keeps looking for a while for a match after it, to name it.
      const bool hinted = p.hit || (p.hit_outside && *p.hit_outside > w.to) || p.lines_after >= kLinesAround;
      done = p.hit.has_value() || (closed && (line->absent || hinted || final));
      if (!p.decided && (p.hit || closed)) {
        p.decided = true;
        decided(p.index, p.hit ? *p.hit : std::min(w.to, t));
      }
    } else if (std::holds_alternative<QuietExpectation>(e.what)) {
      if (!p.decided && (p.first_byte || closed)) {
        p.decided = true;
        decided(p.index, p.first_byte ? *p.first_byte : std::min(w.to, t));
      }
      done = (closed || p.first_byte) && !p.want_line;
      if (final) done = true;
    } else if (closed && !p.decided) {
      p.decided = true;
      decided(p.index, std::min(w.to, t));
    }
    if (!done) {
      // Still open, or closed and looking for a match after it: due again at each line then.
      next_close_ = std::min(next_close_, closed ? t : w.to);
      ++i;
      continue;
    }
    if (auto failure = judge(e, p, final ? t : std::max(t, w.to))) {
      failure->index = p.index;
      failures_.push_back({p.index, std::move(*failure)});
    }
    active_[i] = std::move(active_.back());
    active_.pop_back();
  }
}

void ExpectationChecker::console_byte(Nanoseconds t, std::uint8_t) {
  start_until(t, false);
  for (const auto &p : active_) {
    const auto *quiet = std::get_if<QuietExpectation>(&expectations_[p->index].what);
    if (quiet != nullptr && !p->first_byte && inside(quiet->window, t)) {
      p->first_byte = t;
      p->want_line = true;
      hit_ = true;
    }
  }
  decide_until(t, false);
}

void ExpectationChecker::console_line(Nanoseconds t, std::string_view text) {
  start_until(t, false);
  for (const auto &p : active_) {
    if (const auto *line = std::get_if<LineExpectation>(&expectations_[p->index].what))
      note_line(*line, *p, t, text);
    if (p->want_line) {
      p->byte_line = text;
      p->want_line = false;
      hit_ = true;
    }
  }
  decide_until(t, false);
  if (recent_.size() == kLinesAround) recent_.erase(recent_.begin());
  recent_.push_back({t, std::string(text)});
  // After the line is judged: a window that starts with it does not take it.
  for (const std::uint32_t anchor : anchor_watch_->note_line(text)) anchor_came(anchor, t);
}

void ExpectationChecker::led(Nanoseconds t, Led led, bool lit) {
  start_until(t, false);
  decide_until(t, false);
  for (const auto &p : active_) {
    const auto *blink = std::get_if<BlinkExpectation>(&expectations_[p->index].what);
    if (blink != nullptr && blink->led == led && inside(blink->window, t)) p->changes.push_back(t);
  }
  const unsigned n = index_of(led);
  lit_[n] = lit;
  since_[n] = t;
  changed_[n] = true;
}

void ExpectationChecker::advance(Nanoseconds now) {
  start_until(now, false);
  decide_until(now, false);
}

bool ExpectationChecker::all_decided() const {
  return undecided_ == 0;
}

void ExpectationChecker::decided(std::size_t index, Nanoseconds t) {
  if (decided_at_[index] != kEndOfRun) return;
  decided_at_[index] = t;
  --undecided_;
}

void ExpectationChecker::finish(Nanoseconds end, const std::function<void(const Failure &)> &report) {
  start_until(end, true);
  decide_until(end, true);
  // An anchor that never came fails the line that counts from it.
  for (std::uint32_t a = 0; a < anchored_.size(); ++a) {
    if (anchored_[a] == kNoAnchor) continue;
    Failure f{where(expectations_[anchored_[a]]),
              std::string("a console line ") + how(anchors_[a].match) + quote(anchors_[a].text) +
                  " for this line to count from",
              "no such line in the run, up to " + format_time(end)};
    f.index = anchored_[a];
    failures_.push_back({anchored_[a], std::move(f)});
  }
  anchored_.clear();
  awaiting_anchors_ = 0;
  // Merged by index: the failures decided during the run, and what the run never reached, which
  // fails saying so (its message made only now).
  std::stable_sort(failures_.begin(), failures_.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::sort(waiting_.begin(), waiting_.end());
  std::size_t decided = 0;
  for (const std::uint32_t index : waiting_) {
    for (; decided < failures_.size() && failures_[decided].first < index; ++decided)
      report(failures_[decided].second);
    Progress unwatched;
    if (auto failure = judge(expectations_[index], unwatched, end)) {
      failure->index = index;
      report(*failure);
    }
  }
  for (; decided < failures_.size(); ++decided) report(failures_[decided].second);
  waiting_.clear();
  failures_.clear();
  // What the run left undecided was decided by its end.
  for (Nanoseconds &at : decided_at_) at = std::min(at, end);
}

std::vector<Failure> ExpectationChecker::finish(Nanoseconds end) {
  std::vector<Failure> failures;
  finish(end, [&failures](const Failure &f) { failures.push_back(f); });
  return failures;
}

std::optional<Failure> ExpectationChecker::judge(const Expectation &e, Progress &p, Nanoseconds end) {
  Failure f{where(e), expected_text(e), ""};

  if (const auto *line = std::get_if<LineExpectation>(&e.what)) {
    // A window that the run never reached, or left before its end, was not watched through.
    const bool cut_short = line->window.from > end || (line->window.to != kEndOfRun && line->window.to > end);
    const Nanoseconds needed = line->window.from > end ? line->window.from : line->window.to;
    if (line->absent) {
      if (!p.hit && cut_short) {
        f.seen = "no such line; " + run_ended(end, needed);
        return f;
      }
      if (!p.hit) return std::nullopt;
      f.seen = quote(p.hit_text) + " at " + format_time(*p.hit);
      return f;
    }
    if (p.hit) return std::nullopt;
    // A run that ended inside the window is the reason, whatever came before the window.
    if (cut_short) {
      f.seen = "no such line; " + run_ended(end, needed);
    } else if (p.hit_outside) {
      f.seen = quote(p.hit_text) + " at " + format_time(*p.hit_outside) + ", outside the window";
    } else if (p.window_lines == 0) {
      f.seen = "no console line at all in the window";
    } else if (!p.has_nearest) {
      f.seen = "no such line; " + std::to_string(p.window_lines) + " empty line" +
               (p.window_lines == 1 ? "" : "s") + " in the window";
    } else {
      f.seen = "no such line; " + std::to_string(p.window_lines) + " other line" +
               (p.window_lines == 1 ? "" : "s") + " in the window, " +
               (line->match == LineMatch::pattern ? "the first " : "the nearest ") + quote(p.nearest_line) +
               " at " + format_time(p.nearest_t);
    }
    return f;
  }

  if (const auto *state = std::get_if<LedExpectation>(&e.what)) {
    // Only an instant after the run's end is judged here; start() decides the others.
    f.seen = run_ended(end, state->at);
    return f;
  }

  if (const auto *blink = std::get_if<BlinkExpectation>(&e.what)) {
    const Nanoseconds low = blink->period > blink->tolerance ? blink->period - blink->tolerance : 0;
    const Nanoseconds high = blink->period + blink->tolerance;
    const Nanoseconds to = blink->window.to == kEndOfRun ? end : blink->window.to;
    if (to > end) {
      f.seen = run_ended(end, to);
      return f;
    }
    const std::vector<Nanoseconds> &c = p.changes;
    if (c.size() < 3) {
      f.seen = std::to_string(c.size()) + " change" + (c.size() == 1 ? "" : "s") + " in the window";
      for (std::size_t k = 0; k < c.size(); ++k) f.seen += (k == 0 ? ", at " : " and ") + format_time(c[k]);
      return f;
    }
    for (std::size_t k = 0; k + 2 < c.size(); ++k) {
      const Nanoseconds period = c[k + 2] - c[k];
      if (period < low || period > high) {
        f.seen = "a period of " + format_time(period) + " from " + format_time(c[k]) + " to " +
                 format_time(c[k + 2]);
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
  if (p.first_byte) {
    f.seen = "output at " + format_time(*p.first_byte) +
             (p.byte_line.empty() && p.want_line ? std::string(" (a line not yet ended)")
                                                 : " in the line " + quote(p.byte_line));
    return f;
  }
  if (quiet.window.to != kEndOfRun && quiet.window.to > end) {
    f.seen = run_ended(end, quiet.window.to);
    return f;
  }
  return std::nullopt;
}

}  // namespace potlamp::sim
