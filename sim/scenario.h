// Scenario files: stimuli for the simulated board, one a line, with times from reset.
//
//   # comment
//   <time> pot <voltage>                 e.g. "1.5s pot 3300mV", "2s pot raw=65535"
//   <time> press <hold> [bounce <n> [seed <s>]]   press at <time>, release after <hold>
//   <time> pin low|high|release          drive the button pin, or let the pull-up win
//
// Ramps, XOFF/XON, expectations and the end of the run are in sim/scenario_lines.h.
//
// Parsing is a pure function from text to a Scenario, so that it can be tested and fuzzed without
// a board; apply() then schedules the stimuli on the board before a run.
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
#include "sim/board.h"
#include "sim/expectations.h"
#include "sim/scenario_lines.h"
#include "sim/virtual_time.h"

namespace potlamp::sim {

// A potentiometer setting: a wiper voltage in millivolts, or an exact converter code.
struct PotValue {
  bool raw = false;
  std::uint32_t value = 1650;  // millivolts (0..3300) or, when raw, the code (0..65535)
};

// "2.5s", "300ms", "1h": a decimal number with one of ns, us, ms, s, min, h.
// On failure returns nothing and says what was expected in `*error`.
std::optional<Nanoseconds> parse_duration(std::string_view text, std::string *error);
// "1650mV", "1.65V" or "raw=32768", within 0..3300 mV or raw 0..65535.
std::optional<PotValue> parse_pot_value(std::string_view text, std::string *error);

struct PotStimulus {
  PotValue value;
};
struct PressStimulus {
  Nanoseconds hold = 0;
  unsigned bounce = 0;  // bounce pulses at each edge
  std::uint64_t seed = 1;  // draws the bounce pulse lengths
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
  unsigned line = 0;  // 1-based line in the file
  Nanoseconds at = 0;
  std::variant<PotStimulus, PressStimulus, PinStimulus, RampStimulus, SerialStimulus> action;
};

// Everything a scenario file says. A new kind of line adds its members here and its keyword to
// the parser's table.
struct Scenario {
  std::vector<Stimulus> stimuli;
  std::vector<Expectation> expectations;
  std::optional<Nanoseconds> end;           // the run ends here, unless the command line says otherwise
  unsigned end_line = 0;
};

struct ScenarioError {
  unsigned line = 0;
  std::string message;  // what was wrong and what was expected
};

struct ParseResult {
  Scenario scenario;
  std::optional<ScenarioError> error;  // the first malformed line; the scenario is then unusable
};

// With `end_overridden` (--for given) nothing is refused for lying after the scenario's end line.
ParseResult parse_scenario(std::string_view text, bool end_overridden = false);

// Sets the potentiometer now.
void apply_pot(const PotValue &value, Board &board);
// Schedules every stimulus on the board; call after reset(), before the run.
void apply(const Scenario &scenario, Board &board);

}  // namespace potlamp::sim
