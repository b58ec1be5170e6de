/*
 * Compares two BuildRecords and words the result. first_divergence() pairs the events of each
 * stream by position and keeps the earliest mismatch; likely_cause() then searches the host's
 * close calls for the latest one shortly before that time, and describe() puts the two together
 * with the nearest stimuli. largest_lags() serves the opposite case and measures how far the image
 * trailed while the records matched. Nothing here changes a record, but a Cause points into the
 * host's vectors, so that record must stay alive and unchanged while the Cause is in use.
 */
#include "run/divergence.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "sim/engine/time_text.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

constexpr sim::Nanoseconds kCauseHorizonNs = sim::kSecond;

// Subtracts the smaller from the larger, so the result does not depend on the order and cannot
// drop below zero.
sim::Nanoseconds distance(sim::Nanoseconds a, sim::Nanoseconds b) {
  return a > b ? a - b : b - a;
}

// Pairs the k-th event of one build with the k-th of the other and returns at the first pair that
// does not match. Going on would be pointless: after one extra or missing event, all later pairs
// would be shifted against each other.
std::optional<Divergence> stream_divergence(Stream stream, const std::vector<OutputEvent> &host,
                                            const std::vector<OutputEvent> &image, sim::Nanoseconds end) {
  for (std::size_t k = 0;; ++k) {
    const bool in_host = k < host.size();
    const bool in_image = k < image.size();
    if (in_host && in_image) {
      const OutputEvent &h = host[k];
      const OutputEvent &i = image[k];
      // Both must be past the end to stop here. With an end of 10 s, a host event at 9.9998 s and
      // an image event at 10.0003 s are still compared, and at 0.5 ms apart they match.
      if (h.t_ns > end && i.t_ns > end) return std::nullopt;  // past the compared time
      if (h.value != i.value || distance(h.t_ns, i.t_ns) > kSameEventNs) return Divergence{stream, k, h, i};
      continue;
    }
    // One list has run out. A leftover event counts only up to the end: the partner of a later one
    // may lie beyond the time that was recorded.
    if (in_host && host[k].t_ns <= end) return Divergence{stream, k, host[k], std::nullopt};
    if (in_image && image[k].t_ns <= end) return Divergence{stream, k, std::nullopt, image[k]};
    return std::nullopt;
  }
}

// Indexed by the LED number from the packed value: 5 is LED 2 with the low bit set, "red lit".
const char *kLedNames[] = {"green", "orange", "red", "blue"};

std::string task_of(const OutputEvent &e, const BuildRecord &record) {
  return sim::quote(e.task < record.tasks.size() ? record.tasks[e.task] : "");
}

std::string value_text(Stream stream, std::uint32_t value) {
  char text[48];
  switch (stream) {
    case Stream::console:
      // Printable ASCII is shown as a character as well as in hex: 0x41 gives 'A' (0x41), while a
      // newline gives just 0x0a, so that control bytes cannot break up the report.
      if (value >= 0x20 && value < 0x7F) {
        std::snprintf(text, sizeof text, "'%c' (0x%02x)", static_cast<char>(value), value);
      } else {
        std::snprintf(text, sizeof text, "0x%02x", value);
      }
      break;
    case Stream::led:
      std::snprintf(text, sizeof text, "%s %s", kLedNames[(value >> 1) & 3], (value & 1) ? "lit" : "dark");
      break;
    case Stream::pin:
      // Undoes BuildRecorder::pin()'s packing: 141 has port 141 >> 6 = 2, pin 70 & 31 = 6 and low
      // bit 1, so it reads "PTC6 high".
      std::snprintf(text, sizeof text, "PT%c%u %s", static_cast<char>('A' + (value >> 6)), (value >> 1) & 31,
                    (value & 1) ? "high" : "low");
      break;
  }
  return text;
}

std::string side(const char *build, Stream stream, const std::optional<OutputEvent> &e,
                 const BuildRecord &record) {
  if (!e) return std::string("  ") + build + "none\n";
  return std::string("  ") + build + value_text(stream, e->value) + " at " + sim::format_time(e->t_ns) +
         ", task " + task_of(*e, record) + "\n";
}

// The console line that byte `index` of `bytes` is in, up to that byte.
std::string line_so_far(const std::vector<OutputEvent> &bytes, std::size_t index, std::size_t *line) {
  // Walks back to just after the previous newline; the line number is one more than the newlines
  // before that point. For "ab\ncd" and index 5, `from` is 3, the line is 2 and the text is "cd".
  // An index equal to the size is fine, as only bytes before it are read.
  std::size_t from = index;
  while (from > 0 && bytes[from - 1].value != '\n') --from;
  *line = 1 + static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.begin() + static_cast<long>(from),
                                                     [](const OutputEvent &b) { return b.value == '\n'; }));
  std::string text;
  for (std::size_t k = from; k < index; ++k) text.push_back(static_cast<char>(bytes[k].value));
  // When the byte at `index` is the newline of a "\r\n" pair, the carriage return before it is not
  // part of the line's text.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string microseconds(sim::Nanoseconds ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f us", static_cast<double>(ns) / 1e3);
  return text;
}

std::string stimulus_text(const StimulusEvent &s, sim::Nanoseconds at) {
  // A stimulus at exactly `at` counts as before, with a gap of 0.000 us; describe() splits the
  // stimuli by the same rule.
  const bool before = s.t_ns <= at;
  const double us = static_cast<double>(distance(s.t_ns, at)) / 1e3;
  char gap[48];
  std::snprintf(gap, sizeof gap, "%.3f us %s", us, before ? "before" : "after");
  return sim::format_time(s.t_ns) + " " + s.what + " (" + gap + ")";
}

}  // namespace

sim::Nanoseconds Divergence::at() const {
  // At least one side must be present, as it is in every Divergence that stream_divergence()
  // builds; with both empty, the last line would read an empty optional.
  if (host && image) return std::min(host->t_ns, image->t_ns);
  return host ? host->t_ns : image->t_ns;
}

std::optional<Divergence> first_divergence(const BuildRecord &host, const BuildRecord &image,
                                           sim::Nanoseconds end) {
  std::optional<Divergence> first;
  const auto keep = [&first](const std::optional<Divergence> &d) {
    // Strictly earlier, so on a tie the stream checked first wins: console, then LEDs, then pins
    // from the lowest port and pin up.
    if (d && (!first || d->at() < first->at())) first = d;
  };
  keep(stream_divergence(Stream::console, host.bytes, image.bytes, end));
  keep(stream_divergence(Stream::led, host.leds, image.leds, end));
  // Each pin on its own: a stimulus on the button pin may come between two LED pins' changes in
  // one build and before them in the other, with nothing parting.
  std::map<std::uint32_t, std::pair<std::vector<OutputEvent>, std::vector<OutputEvent>>> pins;
  // Dropping the low bit removes the level and leaves port << 5 | pin as the key, so high and low
  // changes of one pin share a list. The divergence's index then counts within that pin's changes.
  for (const OutputEvent &e : host.pins) pins[e.value >> 1].first.push_back(e);
  for (const OutputEvent &e : image.pins) pins[e.value >> 1].second.push_back(e);
  for (const auto &[pin, changes] : pins)
    keep(stream_divergence(Stream::pin, changes.first, changes.second, end));
  return first;
}

Cause likely_cause(const BuildRecord &host, const BuildRecord &image, sim::Nanoseconds at) {
  Cause cause;
  // Shared by the three loops, so that they compete for the latest event before `at`. The
  // comparisons use >=, so at equal times a tick call replaces a read, and a moved stimulus
  // replaces either.
  sim::Nanoseconds latest = 0;
  for (const CloseCall &c : host.close_calls) {
    const sim::Nanoseconds t = host.stimuli[c.stimulus].t_ns;
    if (t <= at && at - t <= kCauseHorizonNs && (cause.read == nullptr || t >= latest)) {
      cause.read = &c;
      latest = t;
    }
  }
  for (const TickCall &c : host.tick_calls) {
    if (c.switch_ns <= at && at - c.switch_ns <= kCauseHorizonNs && c.switch_ns >= latest) {
      // Assigning the whole struct clears the other pointers, so that at most one is set and
      // describe() gives a single cause.
      cause = {nullptr, &c, nullptr};
      latest = c.switch_ns;
    }
  }
  for (const CloseCall &c : host.reads_after) {
    const StimulusEvent &s = host.stimuli[c.stimulus];
    // Stimuli are matched by position, and the image may have recorded fewer of them.
    if (c.stimulus >= image.stimuli.size()) continue;
    const StimulusEvent &other = image.stimuli[c.stimulus];
    // The same input and text confirm that both builds mean the same stimulus. If the host had it
    // at 100 us and read the input at 103 us, an image time of 105 us has moved past the read, and
    // 102 us has not.
    const bool moved_past = other.input == s.input && other.what == s.what && other.t_ns > c.read_ns;
    if (moved_past && s.t_ns <= at && at - s.t_ns <= kCauseHorizonNs && s.t_ns >= latest) {
      cause = {nullptr, nullptr, &c};
      latest = s.t_ns;
    }
  }
  return cause;
}

Lags largest_lags(const BuildRecord &host, const BuildRecord &image, sim::Nanoseconds until) {
  Lags lags;
  for (const Input input : {Input::button, Input::pot}) {
    std::size_t h = 0, i = 0;
    for (;;) {
      while (h < host.reads.size() && host.reads[h].input != input) ++h;
      while (i < image.reads.size() && image.reads[i].input != input) ++i;
      if (h == host.reads.size() || i == image.reads.size()) break;
      const ReadEvent &a = host.reads[h++];
      const ReadEvent &b = image.reads[i++];
      // The first pair too far apart ends this input's count, because the reads after it can no
      // longer be taken as the same ones.
      if (a.t_ns > until || b.t_ns > until || distance(a.t_ns, b.t_ns) > kSameEventNs) break;
      ++lags.reads;
      // An image read that came earlier counts as a pair but adds no lag. Host at 10.000 ms and
      // image at 10.004 ms give a lag of 4 us.
      if (b.t_ns > a.t_ns) lags.reads_ns = std::max(lags.reads_ns, b.t_ns - a.t_ns);
    }
  }
  // The pins' changes are the LEDs' and the stimuli's: the LEDs and the console say it all.
  for (const auto &[a, b] : {std::pair{&host.bytes, &image.bytes}, std::pair{&host.leds, &image.leds}}) {
    // Stops at the first pair that differs, as the reads do. These pairs are not added to
    // lags.reads, which counts reads alone.
    for (std::size_t k = 0; k < a->size() && k < b->size(); ++k) {
      const OutputEvent &h = (*a)[k];
      const OutputEvent &i = (*b)[k];
      if (h.t_ns > until || i.t_ns > until || h.value != i.value || distance(h.t_ns, i.t_ns) > kSameEventNs)
        break;
      if (i.t_ns > h.t_ns) lags.outputs_ns = std::max(lags.outputs_ns, i.t_ns - h.t_ns);
    }
  }
  return lags;
}

std::string describe(const Divergence &d, const BuildRecord &host, const BuildRecord &image,
                     sim::Nanoseconds code_ns) {
  // Indexed by Stream, so the order must follow the enumerators.
  static const char *const kWhat[] = {"console byte", "LED change", "pin change"};
  std::string text = std::string("the builds part at ") + kWhat[static_cast<unsigned>(d.stream)] + " " +
                     std::to_string(d.index);
  if (d.stream == Stream::pin) {
    // Either side will do, since both events come from the same pin's list. With the level shifted
    // out, 70 gives port 70 >> 5 = 2 and pin 6: "PTC6".
    const std::uint32_t pin = (d.host ? d.host->value : d.image->value) >> 1;
    text += " of PT" + std::string(1, static_cast<char>('A' + (pin >> 5))) + std::to_string(pin & 31);
  }
  std::string so_far;
  if (d.stream == Stream::console) {
    std::size_t line = 0;
    // The bytes before the parting one agree in value in both builds, so the host's line stands
    // for both.
    so_far = line_so_far(host.bytes, std::min(d.index, host.bytes.size()), &line);
    text += " (line " + std::to_string(line) + ")";
  }
  text += ":\n";
  text += side("host build: ", d.stream, d.host, host);
  text += side("image:      ", d.stream, d.image, image);
  if (d.stream == Stream::console) text += "  the line so far: " + sim::quote(so_far) + "\n";

  const sim::Nanoseconds at = d.at();
  const StimulusEvent *before = nullptr;
  const StimulusEvent *after = nullptr;
  // Leaves `before` at the last stimulus up to `at` and `after` at the first one past it. Stopping
  // there relies on the stimuli being in time order.
  for (const StimulusEvent &s : host.stimuli) {
    if (s.t_ns <= at) {
      before = &s;
    } else {
      after = &s;
      break;
    }
  }
  if (before == nullptr && after == nullptr) {
    text += "  no stimuli\n";
  } else {
    text += "  nearest stimuli:";
    if (before != nullptr) text += " " + stimulus_text(*before, at) + (after != nullptr ? ";" : "");
    if (after != nullptr) text += " " + stimulus_text(*after, at);
    text += "\n";
  }

  // The cause came before the earlier of the two: that build's event shows its effect already.
  const Cause cause = likely_cause(host, image, at);
  if (const TickCall *c = cause.tick) {
    text +=
        "  a delay within the code time before a tick (the kernel reads the tick count as a delay "
        "begins): the host build's tasks switched at " +
        sim::format_time(c->switch_ns) + " (the last from " +
        sim::quote(c->task < host.tasks.size() ? host.tasks[c->task] : "") + "), " +
        microseconds(c->tick_ns - c->switch_ns) + " before the tick at " + sim::format_time(c->tick_ns) +
        ", and the image's code takes up to " + microseconds(code_ns) +
        " more to come there (a delay begun after the tick ends a tick later)\n";
  } else if (const CloseCall *c = cause.moved) {
    // The image's entry is in range: likely_cause() sets `moved` only after checking that the
    // image has a stimulus at this index.
    const StimulusEvent &s = host.stimuli[c->stimulus];
    const StimulusEvent &other = image.stimuli[c->stimulus];
    text += "  a stimulus within the code time before a read, moved past it: " + s.what + " at " +
            sim::format_time(s.t_ns) + " in the host build and " + sim::format_time(other.t_ns) +
            " in the image (anchored to a console line, which the image's code ends later); the host build "
            "read " +
            input_name(s.input) + " at " + sim::format_time(c->read_ns) + ", " +
            microseconds(c->read_ns - s.t_ns) +
            " after it, and the image's same read comes before its stimulus\n";
  } else if (const CloseCall *c = cause.read) {
    const StimulusEvent &s = host.stimuli[c->stimulus];
    // Tells apart the two ways a close call is recorded: BuildRecorder::stimulus() looks back to a
    // read that came before, and register_read() adds a potentiometer read that came soon after.
    // Each needs its own explanation.
    const bool read_before = c->read_ns <= s.t_ns;
    text += "  a stimulus within the code time before a read: " + s.what + " at " + sim::format_time(s.t_ns) +
            "; the host build read " + input_name(s.input) + " at " + sim::format_time(c->read_ns) + ", " +
            microseconds(distance(c->read_ns, s.t_ns)) + (read_before ? " before it" : " after it");
    if (read_before) {
      text += ", and the image's code takes up to " + microseconds(code_ns) + " more to come to that read\n";
    } else {
      text +=
          ", within one conversion (the converter samples its input at the end of each, on a grid that "
          "the image's code time shifts)\n";
    }
  } else {
    text +=
        "  neither a stimulus just after a read of its input nor a task switch just before a tick in the "
        "second before: not a code-time divergence\n";
  }
  return text;
}

}  // namespace potlamp::tool
