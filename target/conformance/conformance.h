// The kernel conformance program: one source, built for QEMU's mps2-an386 and for the host's
// simulated board. It prints the board it runs on, then what it observed and whether each check
// held; both builds must print the same lines after the first.
#pragma once

namespace potlamp::conformance {

// Ends the run once every line is printed. Each build supplies its own: the emulator exits with
// a status, the host harness notes the end.
void finish(bool passed);

}  // namespace potlamp::conformance
