// On a board image the conformance program ends the emulator run with its verdict as the exit
// status.
#include "conformance/conformance.h"
#include "semihosting.h"

namespace potlamp::conformance {

void finish(bool passed) {
  target::semihosting_exit(passed);
}

}  // namespace potlamp::conformance
