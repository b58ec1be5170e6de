// Writes to a descriptor that may never take its bytes (a pipe or FIFO whose reader stopped
// reading, a terminal held by Ctrl-S) without hanging the run: every wait polls the descriptor
// with the stop's pipe (run/run_signals.h), so a stop always ends it. After the stop an output
// has a short grace to take what is left (the outputs together, from the stop on); one that
// takes nothing more in that time is given up as stalled. A regular file is written as it is.
// A descriptor that is non-blocking (as some parents leave standard output) is waited on, not
// failed with EAGAIN.
#pragma once

#include <string>
#include <string_view>

namespace potlamp::tool {

// What write_fully() returns when the descriptor stalled after the stop (not an errno value).
inline constexpr int kStalled = -1;

// How a descriptor is written: looked up once, when it is opened.
struct DescriptorKind {
  bool regular = false;      // never waits for a reader
  bool nonblocking = false;  // a write that cannot go on returns at once
};
DescriptorKind descriptor_kind(int fd);

// Writes all of `bytes`. Returns 0, the errno of a failed write, or kStalled.
int write_fully(int fd, DescriptorKind kind, std::string_view bytes);

// "stalled; the run was stopped by SIGTERM", for a message that names the output.
std::string stalled_reason();

// Sends std::cerr through write_fully(): the messages after a stop cannot hang the run on a
// standard error that a trace filled and nobody reads (they are given up with it).
void guard_standard_error();

}  // namespace potlamp::tool
