// The emulated mps2-an386 starts with its clocks running and no watchdog: nothing to set up.
#include "startup.h"

namespace potlamp::target {

void system_init() {}

}  // namespace potlamp::target
