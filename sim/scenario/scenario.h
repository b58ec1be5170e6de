// Scenario files: stimuli for the simulated board, one a line, with times from reset.
//
//   # comment
//   <time> pot <voltage>                 e.g. "1.5s pot 3300mV", "2s pot raw=65535"
//   <time> press <hold> [bounce <n> [seed <s>]]   press at <time>, release after <hold>
//   <time> pin low|high|release          drive the button pin, or let the pull-up win
//   after line [containing|matching] "TEXT" [+<delay>] <step without its time>
//                                        once, <delay> after the first console line that
//                                        matches TEXT ends (sim/scenario_player.h plays it)
//
// Ramps, XOFF/XON, expectations and the end of the run are in sim/scenario_lines.h.
//
// Parsing is a pure function from text to a Scenario, so that it can be tested and fuzzed without
// a board; a ScenarioPlayer (sim/scenario_player.h) then plays the stimuli on the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// bsp.h declares MQX_init_struct, the default of Board::boot. The platform headers define printf
// as a macro, so they come after every standard header.
#include "bsp.h"
#include "sim/board/board.h"
#include "sim/engine/virtual_time.h"
#include "sim/scenario/expectations.h"
#include "sim/scenario/scenario_lines.h"

namespace potlamp::sim {

// A potentiometer setting: a wiper voltage in millivolts, or an exact converter code.
struct PotValue {
  bool raw = false;
  std::uint32_t value = 1650;  // millivolts (0..3300) or, when raw, the code (0..65535)
};

// The words of one line, its comment removed. A word that starts with a double quote runs to the
// closing quote (a backslash escapes the next character), so quoted text keeps its blanks and '#'.
std::vector<std::string_view> split_words(std::string_view line);

// "2.5s", "300ms", "1h": a decimal number with one of ns, us, ms, s, min, h.
// On failure returns nothing and says what was expected in `*error`.
std::optional<Nanoseconds> parse_duration(std::string_view text, std::string *error);
// "1650mV", "1.65V" or "raw=32768", within 0..3300 mV or raw 0..65535.
std::optional<PotValue> parse_pot_value(std::string_view text, std::string *error);

struct PotStimulus {
  PotValue value;
};
// Stimuli are kept until the run reaches them, so they are kept small.
struct PressStimulus {
  Nanoseconds hold = 0;
  std::uint32_t bounce = 0;  // bounce pulses at each edge
  std::uint32_t seed = 1;    // draws the bounce pulse lengths
};
// The contact bounce that a press line asks for.
inline Bounce bounce_of(const PressStimulus &press) {
  Bounce bounce;
  bounce.pulses = press.bounce;
  bounce.seed = press.seed;
  return bounce;
}
struct PinStimulus {
  PinDrive drive = PinDrive::release;
};

struct Stimulus {
  unsigned line = 0;                 // 1-based line in the file
  std::uint32_t anchor = kNoAnchor;  // "after line ...": an index into Scenario::anchors
  Nanoseconds at = 0;                // from reset, or from the end of the anchor's line
  std::variant<PotStimulus, PressStimulus, PinStimulus, RampStimulus, SerialStimulus> action;
};
static_assert(sizeof(Stimulus) <= 40, "a long scenario keeps every stimulus until the run reaches it");

// Everything a scenario file says. A new kind of line adds its members here and its keyword to
// the parser's table.
struct Scenario {
  std::vector<Stimulus> stimuli;
  std::vector<Expectation> expectations;
  // One for each "after line ..." line, which names it. An anchored stimulus's line also holds
  // an AnchorCame expectation, so that an anchor that never comes fails the run.
  std::vector<Anchor> anchors;
  std::optional<Nanoseconds> end;  // the run ends here, unless the command line says otherwise
  unsigned end_line = 0;
};

struct ScenarioError {
  unsigned line = 0;
  std::string message;  // what was wrong and what was expected
};

// Bad lines beyond this many are counted but not described: a file of garbage gives a page of
// messages, not a million.
inline constexpr std::size_t kMaxReportedErrors = 20;
// The longest line a scenario may have, in bytes: room for any expected text a console line can
// be compared with, and a clear refusal for a file that is no text at all.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

struct ParseResult {
  Scenario scenario;
  // Every malformed line in file order, the first kMaxReportedErrors of them; the scenario is
  // unusable unless this is empty.
  std::vector<ScenarioError> errors;
  std::size_t bad_lines = 0;  // how many lines were refused, those not in `errors` included
  bool ok() const { return errors.empty(); }
};

// With `end_overridden` (--for given) nothing is refused for lying after the scenario's end line.
// A UTF-8 byte-order mark at the start is skipped.
ParseResult parse_scenario(std::string_view text, bool end_overridden = false);

// Sets the potentiometer now.
void apply_pot(const PotValue &value, Board &board);

}  // namespace potlamp::sim
