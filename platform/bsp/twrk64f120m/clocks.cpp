// The board's clocks, as the start-up code leaves them: 120 MHz core from the 50 MHz external
// clock through the PLL.
#include "board.h"
#include "board_facts.h"

namespace potlamp::board {

std::uint32_t core_clock_hz() {
  return kCoreClockHz;
}

}  // namespace potlamp::board
