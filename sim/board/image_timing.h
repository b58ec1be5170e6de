// How the host build's timing stands to the board image's in image mode.
//
// The start: a board image runs its own start-up from power-on: the watchdog off, the clocks from
// the FLL through the external clock to the PLL (whose lock takes 580 us), RAM initialised, then
// the kernel's own start, which enables SysTick at kStartupHandOverNs (measured in image mode:
// tests/image_board/start_test.cpp). The host build runs none of that code, and its code takes no
// virtual time, so its board waits this long with only the models' own events and then starts
// the kernel: its tick, and every read that follows a tick, come at the image's times.
//
// The code time: in image mode each instruction takes a cycle, so a task's read of an input (or
// the start of a delay, which reads the tick count) comes after the event that woke it (a tick,
// an interrupt, the end of a console character) by the time its code takes; the host build reads
// at the event itself. The most measured over 2,700 random scenarios (bench/compare_sweep), 28.9 us
// for a read and 37.7 us for a console byte, is below kCodeTimeNs; a stimulus that comes within it
// after the host build's read may be seen by the image's and not by the host's.
#pragma once

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

inline constexpr Nanoseconds kStartupHandOverNs = 652'748;
inline constexpr Nanoseconds kCodeTimeNs = 50 * kMicrosecond;

}  // namespace potlamp::sim
