// The conformance image ends the emulator run with the program's verdict as its exit status.
#include "conformance/conformance.h"
#include "semihosting.h"

namespace potlamp::conformance {

void finish(bool passed) {
  mps2::semihosting_exit(passed);
}

}  // namespace potlamp::conformance
