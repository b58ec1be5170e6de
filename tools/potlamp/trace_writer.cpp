/*
 * Turns the board's observer callbacks into JSON Lines. Each callback first checks its bit in
 * kinds_, then gets space from room(), builds the object through a Line and passes it to emit(),
 * which closes it and writes it out. All events share the one buffer line_, and Line does no
 * bounds checks, so room() must come first with the full length of any variable text, and only one
 * Line may be in use at a time.
 */
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "trace_writer.h"

namespace potlamp::tool {
namespace {

// A JSON string literal; bytes that are not UTF-8 become U+FFFD rather than failing the run.
std::string json_string(std::string_view text) {
  // An indent of -1 keeps the value on one line, and the false leaves valid non-ASCII text
  // unescaped.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Ties each accepted name to its bit. A new kind also needs its name in trace_kind_names(), which
// is a separate literal.
struct KindName {
  TraceKind kind;
  std::string_view name;
};
constexpr KindName kKindNames[] = {{kTraceLed, "led"},       {kTraceLine, "line"}, {kTracePin, "pin"},
                                   {kTraceIrq, "irq"},       {kTraceTask, "task"}, {kTracePot, "pot"},
                                   {kTraceButton, "button"}, {kTraceTerminal, "terminal"}};

}  // namespace

const char *trace_kind_names() { return "led,line,pin,irq,task,pot,button,terminal"; }

// Takes one name per pass and ORs in its bit, so repeats do no harm: "led,irq,led" gives 1 | 8 =
// 9. Empty text, "led,,pin" and a trailing comma all fail as an empty kind. `error` must not be
// null, and is written only on failure.
std::optional<std::uint32_t> parse_trace_kinds(std::string_view text, std::string *error) {
  std::uint32_t kinds = 0;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    for (const KindName &k : kKindNames) {
      if (k.name == name) {
        kinds |= k.kind;
        known = true;
      }
    }
    if (!known) {
      *error = (name.empty() ? std::string("an empty kind") : "unknown kind \"" + std::string(name) + "\"") +
               ", expected a comma-separated list of " + trace_kind_names();
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// Formats one line with a position that stays in a register; each piece is a copy of a length
// known when compiled, or of a name or text whose room was made beforehand (room()).
class TraceWriter::Line {
 public:
  // Borrows the buffer, so a room() call that grows line_ would leave this object pointing at
  // freed memory.
  explicit Line(char *buffer) : begin_(buffer), at_(buffer) {}
  std::string_view text() const { return {begin_, static_cast<std::size_t>(at_ - begin_)}; }

  // Must come before any field: it opens the object, and key() starts each field with a comma.
  void begin(sim::Nanoseconds t_ns, std::string_view event) {
    put("{\"t_ns\":");
    decimal(t_ns);
    put(",\"event\":\"");
    put(event);
    put("\"");
  }
  // Callers widen smaller integers to std::uint64_t themselves, since an unsigned argument would
  // be ambiguous between this overload and the bool one.
  void field(std::string_view name, std::uint64_t value) {
    key(name);
    decimal(value);
  }
  void field(std::string_view name, bool value) {
    key(name);
    put(value ? std::string_view("true") : std::string_view("false"));
  }
  // A plain word, no escaping needed.
  void field(std::string_view name, const char *word) {
    key(name);
    put("\"");
    put(word);
    put("\"");
  }
  // `json` is already a JSON value (a quoted, escaped string).
  void field_json(std::string_view name, std::string_view json) {
    key(name);
    put(json);
  }
  void end() { put("}\n"); }

 private:
  void key(std::string_view name) {
    put(",\"");
    put(name);
    put("\":");
  }
  void put(std::string_view piece) {
    std::memcpy(at_, piece.data(), piece.size());
    at_ += piece.size();
  }
  // Twenty characters hold the largest 64-bit value, 18446744073709551615, so the conversion
  // cannot run out of space.
  void decimal(std::uint64_t value) { at_ = std::to_chars(at_, at_ + 20, value).ptr; }

  char *begin_;
  char *at_;
};

namespace {
// The longest event without its names and texts: event and field names, numbers, punctuation.
constexpr std::size_t kFixedPart = 192;
}  // namespace

// Only ever grows the buffer, so after the longest text has passed, later events reuse it without
// allocating.
char *TraceWriter::room(std::size_t text_bytes) {
  if (line_.size() < kFixedPart + text_bytes) line_.resize(kFixedPart + text_bytes);
  return line_.data();
}

void TraceWriter::emit(Line &line) {
  line.end();
  out_.write(line.text());
}

void TraceWriter::console_line(sim::Nanoseconds t_ns, std::string_view text) {
  if (!(kinds_ & kTraceLine)) return;
  // Escaped before room() is called because escaping can lengthen the text: a quote becomes two
  // bytes.
  const std::string json = json_string(text);
  Line line(room(json.size()));
  line.begin(t_ns, "line");
  line.field_json("text", json);
  emit(line);
}

void TraceWriter::led(sim::Nanoseconds t_ns, sim::Led led, bool lit) {
  if (!(kinds_ & kTraceLed)) return;
  // No extra bytes are asked for, so the LED name has to fit within kFixedPart, as do the short
  // words of the other events that call room(0).
  Line line(room(0));
  line.begin(t_ns, "led");
  line.field("led", sim::led_name(led));
  line.field("lit", lit);
  emit(line);
}

void TraceWriter::pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) {
  if (!(kinds_ & kTracePin)) return;
  // Port 0 becomes "A" and port 3 "D"; the terminator is needed because field() takes a C string.
  const char port_name[2] = {static_cast<char>('A' + port), '\0'};
  Line line(room(0));
  line.begin(t_ns, "pin");
  line.field("port", port_name);
  line.field("pin", std::uint64_t{pin});
  line.field("high", high);
  emit(line);
}

void TraceWriter::pot(sim::Nanoseconds t_ns, std::uint32_t mv, std::uint16_t raw) {
  if (!(kinds_ & kTracePot)) return;
  Line line(room(0));
  line.begin(t_ns, "pot");
  line.field("mv", std::uint64_t{mv});
  line.field("raw", std::uint64_t{raw});
  emit(line);
}

void TraceWriter::button(sim::Nanoseconds t_ns, sim::PinDrive drive, sim::ButtonCause cause) {
  if (!(kinds_ & kTraceButton)) return;
  Line line(room(0));
  line.begin(t_ns, "button");
  line.field("drive", sim::pin_drive_name(drive));
  line.field("cause", sim::button_cause_name(cause));
  emit(line);
}

void TraceWriter::terminal(sim::Nanoseconds t_ns, std::uint8_t byte) {
  if (!(kinds_ & kTraceTerminal)) return;
  Line line(room(0));
  line.begin(t_ns, "terminal");
  line.field("byte", std::uint64_t{byte});
  // Only the two flow-control bytes get a name; other bytes are traced by number alone.
  if (byte == 0x13) line.field("name", "XOFF");
  if (byte == 0x11) line.field("name", "XON");
  emit(line);
}

void TraceWriter::interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) {
  if (!(kinds_ & kTraceIrq)) return;
  Line line(room(0));
  line.begin(t_ns, "irq");
  line.field("vector", std::uint64_t{exception});
  line.field("active", active);
  emit(line);
}

void TraceWriter::task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) {
  if (!(kinds_ & kTraceTask)) return;
  // Names come from the task templates and live as long as the program: escape each once.
  const char *text = name == nullptr ? "" : name;
  TaskName &cached = task_names_[text];
  // An empty json marks a new entry, since even an empty name is stored as two quotes. Comparing
  // the text as well catches a pointer whose contents have changed since the last switch.
  if (cached.json.empty() || cached.text != text) {
    cached.text = text;
    cached.json = json_string(text);
  }
  Line line(room(cached.json.size()));
  line.begin(t_ns, "task");
  line.field("id", std::uint64_t{task_id});
  line.field_json("name", cached.json);
  emit(line);
}

}  // namespace potlamp::tool
