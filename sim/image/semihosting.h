// Semihosting (BKPT 0xAB, operation in r0, argument in r1) as far as test programs need it to
// end themselves: SYS_EXIT and SYS_EXIT_EXTENDED end the run with a status.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/image/unicorn_core.h"

namespace potlamp::sim::image {

inline constexpr std::uint16_t kSemihostingBkpt = 0xBEABu;

struct SemihostingResult {
  std::optional<int> exit_status;  // set when the program asked to end
};

// Carries out the call at the BKPT at `pc`; the caller continues after it unless it exits.
SemihostingResult semihosting_call(UnicornCore &core);

}  // namespace potlamp::sim::image
