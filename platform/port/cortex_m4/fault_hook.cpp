// The board injects no faults: every operation takes its natural course.
#include "fault_hook.h"

namespace potlamp::fault {

bool should_fail(Op, std::uint32_t *, bool *) {
  return false;
}

}  // namespace potlamp::fault
