// The signals a run obeys. Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and SIGPIPE
// (a reader went away) end it, as does an output that could not be written: each only sets a
// flag that the run loop reads between slices, so the run stops at a clean point and every
// output is closed whole. SIGCONT (after Ctrl-Z and fg) tells a paced run to take up its pace
// from where it stopped, without a burst to catch up the time it was stopped, as the
// interactive board does.
// The stop flag is atomic: a signal handler sets it, and so may a thread that writes an output.
#pragma once

#include <atomic>
#include <csignal>

namespace potlamp::tool {

using StopFlag = std::atomic<int>;
static_assert(StopFlag::is_always_lock_free, "the flag is set from signal handlers");

const StopFlag &stop_requested();
void request_stop();
// A descriptor that becomes readable at the stop (-1 before install_run_signal_handlers()): a
// wait that polls it with its own descriptor ends at a stop, whenever the signal came.
int stop_descriptor();
// The signal that stopped the run ("SIGTERM"), or null for another stop (a failed write).
const char *stop_cause();
// True once after the program was stopped and continued, or note_continued() was called (the
// debugger resumed a halted core).
bool take_continued();
void note_continued();
void install_run_signal_handlers();

}  // namespace potlamp::tool
