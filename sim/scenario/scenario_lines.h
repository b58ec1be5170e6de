// The scenario lines beyond the first three stimuli: a potentiometer ramp, XOFF/XON from the
// terminal, expectations ("expect ...") and the end of the run; and the checks across lines that
// refuse a scenario whose times contradict each other.
//
//   <time> ramp <from> <to> over <duration>           e.g. "1s ramp 0mV 3300mV over 2s"
//   <time> xoff | xon                                   the terminal sends XOFF (0x13) or XON (0x11)
//   <time> expect line "TEXT" [within <duration>]       a console line equal to TEXT
//   <time> expect line matching "REGEX" [within <d>]    a line in which REGEX finds a match
//   <time> expect no line [matching] "TEXT" [within <d>]
//   <time> expect led <name> lit | dark                 at that instant
//   <time> expect led <name> blinks <period> +-<tolerance> for <duration>   tolerance: 20ms or 5%
//   <time> expect quiet for <duration>                  no console output
//   <time> end                                          the run ends here
//
// Without "within", a line window lasts to the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

class Board;
struct Scenario;

// The potentiometer moves in a straight line from `from_mv` to `to_mv` over `duration`, in steps
// of one millivolt (at most one step a millisecond).
struct RampStimulus {
  std::uint32_t from_mv = 0;
  std::uint32_t to_mv = 0;
  Nanoseconds duration = 0;
};

// A byte from the terminal, such as XOFF or XON.
struct SerialStimulus {
  std::uint8_t byte = 0;
};

inline constexpr std::uint8_t kXoff = 0x13;
inline constexpr std::uint8_t kXon = 0x11;

// Line parsers, one per keyword, with the signature of the scenario parser's table: the words
// after the keyword go into `scenario`; false with the reason in `*error`.
bool parse_ramp_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                     Scenario &scenario, std::string *error);
bool parse_xoff_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                     Scenario &scenario, std::string *error);
bool parse_xon_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                    Scenario &scenario, std::string *error);
bool parse_expect_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                       Scenario &scenario, std::string *error);
bool parse_end_line(Nanoseconds at, unsigned line, const std::vector<std::string_view> &args,
                    Scenario &scenario, std::string *error);

// True when `args` holds no word past the first `used`; else false, naming the first extra word
// and what it came `after` in `*error`.
bool no_more(const std::vector<std::string_view> &args, std::size_t used, const char *after,
             std::string *error);

// Checks that the lines agree with each other: nothing after the end of the run, no press that
// starts before the previous one is released, no potentiometer setting inside a ramp. Hands
// each offending line and the reason to `refuse`.
void check_times(const Scenario &scenario, bool end_overridden,
                 const std::function<void(unsigned line, std::string error)> &refuse);

// Whether a stretch of `length` from `at` would reach the largest time, which stands for the end
// of the run (a start at that very time included). Every time that a line computes from its
// values is checked with it, so that none wraps round.
bool ends_too_late(Nanoseconds at, unsigned __int128 length);

// Schedules a ramp that starts at `at`.
void apply_ramp(const RampStimulus &ramp, Nanoseconds at, Board &board);

}  // namespace potlamp::sim
