// The platform's fault hook (fault_hook.h) on the simulated board: each operation asks the
// board's fault plan whether this call fails.
#include "fault_hook.h"

#include "sim/board/board.h"

namespace potlamp::fault {

bool should_fail(Op op, std::uint32_t *value, bool *has_value) {
  return sim::Board::instance().faults().should_fail(op, value, has_value);
}

}  // namespace potlamp::fault
