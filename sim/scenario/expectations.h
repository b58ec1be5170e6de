// Expectations on a run: what the console, the LEDs and the timing must show for a run to pass.
// They come from scenario files ("expect" lines) and from --expect-line / --fail-line. The
// checker watches the board as an observer and judges every expectation when the run ends, so a
// failure can say what was seen instead (with virtual times).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bsp.h"
#include "sim/board/board.h"
#include "sim/engine/virtual_time.h"
#include "sim/scenario/patterns.h"

namespace re2 {
class RE2;
}

namespace potlamp::sim {

class AnchorWatch;

// Stands for "until the run ends" as the end of a window.
inline constexpr Nanoseconds kEndOfRun = std::numeric_limits<Nanoseconds>::max();

// A stretch of virtual time, both ends included.
struct Window {
  Nanoseconds from = 0;
  Nanoseconds to = kEndOfRun;
};

// How a console line is compared with the text of a line expectation.
enum class LineMatch : std::uint8_t {
  equal,       // the whole line, without its "\r\n"
  containing,  // the text anywhere in the line
  pattern,     // a regular expression that finds a match in the line
};

// A console line (without its "\r\n") that `match`es `text` appears within the window; with
// `absent`, no such line appears in it.
struct LineExpectation {
  std::string text;
  LineMatch match = LineMatch::equal;
  bool absent = false;
  Window window;
};

// "after line ...": the first console line that matches `text` anchors a scenario step, whose
// times then count from the end of that line.
struct Anchor {
  std::string text;
  LineMatch match = LineMatch::equal;
};
inline constexpr std::uint32_t kNoAnchor = std::numeric_limits<std::uint32_t>::max();

// Whether `line` matches `text` as `match` says; `pattern` is `text` compiled, for LineMatch::pattern.
bool line_matches(LineMatch match, const std::string &text, const re2::RE2 *pattern, std::string_view line);

// An LED is lit (or dark) at an instant: its state after every change up to and including `at`.
struct LedExpectation {
  Led led = Led::green;
  bool lit = true;
  Nanoseconds at = 0;
};

// An LED keeps blinking through the window: each period (from one change to the change after
// next) is within period +- tolerance, and no stretch of the window longer than that passes
// without a change.
struct BlinkExpectation {
  Led led = Led::green;
  Nanoseconds period = 0;
  Nanoseconds tolerance = 0;
  Window window;
};

// No console byte completes within the window.
struct QuietExpectation {
  Window window;
};

// The line of an anchored stimulus: holds once its anchor has come.
struct AnchorCame {};

struct Expectation {
  unsigned line = 0;  // in the scenario file; 0 when given on the command line
  // For reports: the option it came from ("--expect-line"), or null for a scenario line, which
  // is named "<source>:<line>" with the checker's source.
  const char *origin = nullptr;
  std::variant<LineExpectation, LedExpectation, BlinkExpectation, QuietExpectation, AnchorCame> what;
  // An anchored line's anchor (an index into the anchors); its times then count from there.
  std::uint32_t anchor = kNoAnchor;
};

// A failed expectation, in words.
struct Failure {
  std::string where;
  std::string expected;
  std::string seen;
  std::size_t index = 0;  // of the expectation, in the order given
};

// What `e` expects, as a report of its failure says it.
std::string expected_text(const Expectation &e);

// Watches each expectation from the start of its window (an LED state from its instant) until
// it is decided, so that memory and work follow the expectations that the run has reached, not
// how many the scenario holds.
class ExpectationChecker final : public Observer {
 public:
  // `lit` is the LEDs' state when the checker is attached (before the run starts); `source`
  // names the scenario file in reports; `anchors` are those that anchored expectations name.
  ExpectationChecker(std::vector<Expectation> expectations, const std::array<bool, 4> &lit,
                     std::string source = "", std::vector<Anchor> anchors = {});
  ~ExpectationChecker() override;

  std::size_t size() const { return expectations_.size(); }
  // Each expectation, its times from reset once its anchor came (an anchored one whose anchor has
  // not come keeps its anchor).
  const std::vector<Expectation> &expectations() const { return expectations_; }

  void console_byte(Nanoseconds t, std::uint8_t byte) override;
  void console_line(Nanoseconds t, std::string_view text) override;
  void led(Nanoseconds t, Led led, bool lit) override;

  // The run has reached `now` with nothing more to report up to it: decides what lies before.
  void advance(Nanoseconds now);
  // Whether every expectation has its verdict already (the run could end without changing any).
  bool all_decided() const;
  // The virtual time at which expectation `index` got its verdict: kEndOfRun while it has none,
  // at most the run's end once finish() was called.
  Nanoseconds decided_at(std::size_t index) const { return decided_at_[index]; }
  // Whether the only expectations still undecided are those whose anchor has not come.
  bool only_anchors_undecided() const { return undecided_ == awaiting_anchors_; }

  // Judges every expectation on the run that ended at `end` and hands each that does not hold to
  // `report`, in the order they were given (one at a time: a long scenario cut short by --for
  // fails every line that the run never reached).
  void finish(Nanoseconds end, const std::function<void(const Failure &)> &report);
  std::vector<Failure> finish(Nanoseconds end);

 private:
  struct Progress;
  struct RecentLine {
    Nanoseconds t;
    std::string text;
  };

  // Starts watching what begins by `t` (`final`: the run ended at `t`).
  void start_until(Nanoseconds t, bool final);
  // The anchor came with a line that ended at `t`: its expectation's times count from there.
  void anchor_came(std::uint32_t anchor, Nanoseconds t);
  // Whether expectation `a` starts after `b` (the order of waiting_).
  bool later(std::uint32_t a, std::uint32_t b) const;
  void start(std::size_t index);
  void note_line(const LineExpectation &e, Progress &p, Nanoseconds t, std::string_view text);
  // Decides the active expectations whose verdict the time `t` fixes (`final`: the run ended).
  void decide_until(Nanoseconds t, bool final);
  std::optional<Failure> judge(const Expectation &e, Progress &p, Nanoseconds end);
  // Expectation `index` has its verdict at `t` (only its first counts).
  void decided(std::size_t index, Nanoseconds t);

  std::string where(const Expectation &e) const;

  std::vector<Expectation> expectations_;
  std::string source_;
  std::vector<Anchor> anchors_;
  std::unique_ptr<AnchorWatch> anchor_watch_;
  std::vector<std::uint32_t> anchored_;  // by anchor: the expectation it anchors, or kNoAnchor
  Nanoseconds next_close_ = 0;           // the earliest end of an open window: nothing to decide before
  bool hit_ = false;                     // a line matched since the last decision
  std::vector<std::uint32_t> waiting_;   // not yet started, the earliest start last
  std::vector<std::unique_ptr<Progress>> active_;
  std::vector<std::pair<std::uint32_t, Failure>> failures_;
  std::size_t undecided_ = 0;
  std::size_t awaiting_anchors_ = 0;     // anchored expectations whose anchor has not come
  std::vector<Nanoseconds> decided_at_;  // by expectation, kEndOfRun until decided
  std::vector<RecentLine> recent_;       // the last lines, oldest first, for "seen ... outside the window"
  std::array<bool, 4> lit_;
  std::array<Nanoseconds, 4> since_{};
  std::array<bool, 4> changed_{};  // an LED changed since reset (else "since reset")
};

// The name of each LED as scenario files write it ("green", ...); nothing for another word.
std::optional<Led> led_from_name(std::string_view name);

}  // namespace potlamp::sim
