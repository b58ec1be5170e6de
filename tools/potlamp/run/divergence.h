// Where two builds' records part: the first console byte, LED change or pin change that differs
// in value, that one build made and the other did not, or that came more than a millisecond
// apart in the two; and what may explain it (a stimulus that came within the code time before a
// read). Also how far the image's events lagged the host build's where they agreed.
#pragma once

#include <optional>
#include <string>

#include "run/build_record.h"

namespace potlamp::tool {

// Two events that agree in value are the same event when they come at most this far apart.
inline constexpr sim::Nanoseconds kSameEventNs = sim::kMillisecond;

enum class Stream : std::uint8_t { console, led, pin };

struct Divergence {
  Stream stream;
  std::size_t index;                 // the index-th event of that stream (of that pin), from 0
  std::optional<OutputEvent> host;   // none: the host build made no such event
  std::optional<OutputEvent> image;  // none: the image made none
  sim::Nanoseconds at() const;       // the earlier of the two times
};

// The first place where the image's record parts from the host's, among the events up to `end`
// (both builds ran a little past it, so that an event just before it can be matched).
std::optional<Divergence> first_divergence(const BuildRecord &host, const BuildRecord &image,
                                           sim::Nanoseconds end);

// The latest close call of `host` (a stimulus, or a task switch before a tick) within the second
// before `at` (a misread input shows as a different byte or LED within a debounce scan's
// length), or neither.
struct Cause {
  const CloseCall *read = nullptr;
  const TickCall *tick = nullptr;
  const CloseCall *moved = nullptr;  // host.reads_after: the image's same stimulus came past the read
};
Cause likely_cause(const BuildRecord &host, const BuildRecord &image, sim::Nanoseconds at);

// The most the image's events came after the host build's same events (reads by input, paired in
// order; console bytes and LED changes), up to `until`: the code time that the image took.
struct Lags {
  sim::Nanoseconds reads_ns = 0;
  sim::Nanoseconds outputs_ns = 0;
  std::size_t reads = 0;  // pairs compared
};
Lags largest_lags(const BuildRecord &host, const BuildRecord &image, sim::Nanoseconds until);

// The report's lines (standard error, the JUnit failure), each ending in "\n"; `code_ns` is the
// code time that the close calls were found with.
std::string describe(const Divergence &d, const BuildRecord &host, const BuildRecord &image,
                     sim::Nanoseconds code_ns);

}  // namespace potlamp::tool
