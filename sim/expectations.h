// Expectations on a run: what the console, the LEDs and the timing must show for a run to pass.
// They come from scenario files ("expect" lines) and from --expect-line / --fail-line. The
// checker watches the board as an observer and judges every expectation when the run ends, so a
// failure can say what was seen instead (with virtual times).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bsp.h"
#include "sim/board.h"
#include "sim/virtual_time.h"

namespace re2 {
class RE2;
}

namespace potlamp::sim {

// Stands for "until the run ends" as the end of a window.
inline constexpr Nanoseconds kEndOfRun = std::numeric_limits<Nanoseconds>::max();

// A stretch of virtual time, both ends included.
struct Window {
  Nanoseconds from = 0;
  Nanoseconds to = kEndOfRun;
};

// A console line (without its "\r\n") equal to `text`, or in which the regular expression `text`
// finds a match, appears within the window; with `absent`, no such line appears in it.
struct LineExpectation {
  std::string text;
  bool matching = false;
  bool absent = false;
  std::shared_ptr<const re2::RE2> pattern;  // compiled from `text` when matching
  Window window;
};

// Compiles a regular expression for LineExpectation::pattern (RE2 syntax: matching takes time
// linear in the line, whatever the pattern); null with the reason in `error` when it is not one.
std::shared_ptr<const re2::RE2> compile_pattern(const std::string &text, std::string *error);
bool pattern_matches(const re2::RE2 &pattern, std::string_view text);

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

struct Expectation {
  unsigned line = 0;  // in the scenario file; 0 when given on the command line
  std::string where;  // "file:line" or the option it came from, for reports
  std::variant<LineExpectation, LedExpectation, BlinkExpectation, QuietExpectation> what;
};

// A failed expectation, in words.
struct Failure {
  std::string where;
  std::string expected;
  std::string seen;
};

class ExpectationChecker final : public Observer {
 public:
  // `lit` is the LEDs' state when the checker is attached (before the run starts).
  ExpectationChecker(std::vector<Expectation> expectations, const std::array<bool, 4> &lit);

  std::size_t size() const { return expectations_.size(); }

  void console_byte(Nanoseconds t, std::uint8_t byte) override;
  void console_line(Nanoseconds t, std::string_view text) override;
  void led(Nanoseconds t, Led led, bool lit) override;

  // Judges every expectation on the run that ended at `end`; returns those that do not hold, in
  // the order they were given.
  std::vector<Failure> finish(Nanoseconds end);

 private:
  // What has been seen for one expectation so far.
  struct Progress {
    // Lines: the first matching line in the window, the first outside it, and a few lines of the
    // window to show when the expected one never came.
    std::optional<Nanoseconds> hit;
    std::optional<Nanoseconds> hit_outside;
    std::string hit_text;
    std::size_t window_lines = 0;
    std::string nearest_line;
    Nanoseconds nearest_t = 0;
    std::size_t nearest_distance = 0;
    // LED at an instant: decided once a later change arrives (or at the end).
    bool decided = false;
    bool was_lit = false;
    Nanoseconds since = 0;
    // Blinking: the changes in the window.
    std::vector<Nanoseconds> changes;
    // Quiet: the first byte in the window and the line it belongs to.
    std::optional<Nanoseconds> first_byte;
    bool want_line = false;
    std::string byte_line;
  };

  void note_line(const LineExpectation &e, Progress &p, Nanoseconds t, std::string_view text);
  std::optional<Failure> judge(const Expectation &e, Progress &p, Nanoseconds end);

  std::vector<Expectation> expectations_;
  std::vector<Progress> progress_;
  std::array<bool, 4> lit_;
  std::array<Nanoseconds, 4> since_{};
  std::array<bool, 4> changed_{};  // an LED changed since reset (else "since reset")
};

// The name of each LED as scenario files write it ("green", ...); nothing for another word.
std::optional<Led> led_from_name(std::string_view name);

}  // namespace potlamp::sim
