#include "outputs/trace_writer.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "outputs/time_digits.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

// A JSON string literal; bytes that are not UTF-8 become U+FFFD rather than failing the run.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct KindName {
  TraceKind kind;
  std::string_view name;
};
constexpr KindName kKindNames[] = {{kTraceLed, "led"},       {kTraceLine, "line"},        {kTracePin, "pin"},
                                   {kTraceIrq, "irq"},       {kTraceTask, "task"},        {kTracePot, "pot"},
                                   {kTraceButton, "button"}, {kTraceTerminal, "terminal"}};

}  // namespace

const char *trace_kind_names() {
  return "led,line,pin,irq,task,pot,button,terminal";
}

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
      *error = (name.empty() ? std::string("an empty kind") : "unknown kind " + sim::quote(name)) +
               ", expected a comma-separated list of " + trace_kind_names();
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// Formats a line's pieces at a position that stays in a register; each piece is a copy of a
// length known when compiled, or of a name or text whose room was made beforehand (room()).
class TraceWriter::Line {
 public:
  Line(char *begin, char *at) : begin_(begin), at_(at) {}
  char *begin() const { return begin_; }
  char *end() const { return at_; }

  void event(std::string_view name) {
    put(",\"event\":\"");
    put(name);
    put("\"");
  }
  void field(std::string_view name, std::uint64_t value) {
    key(name);
    at_ = std::to_chars(at_, at_ + 20, value).ptr;
  }
  void field(std::string_view name, bool value) {
    key(name);
    put(value ? std::string_view("true") : std::string_view("false"));
  }
  // A text that needs no escaping (a plain word, or one that plain_json_text() let through).
  void field(std::string_view name, std::string_view plain) {
    key(name);
    put("\"");
    put(plain);
    put("\"");
  }
  void field(std::string_view name, const char *word) { field(name, std::string_view(word)); }
  // `json` is already a JSON value (a quoted, escaped string).
  void field_json(std::string_view name, std::string_view json) {
    key(name);
    put(json);
  }
  void finish() { put("}\n"); }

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

  char *begin_;
  char *at_;
};

namespace {

// The longest event without its names and texts: the time, event and field names, numbers,
// punctuation.
constexpr std::size_t kFixedPart = 192;

// Printable ASCII without quote or backslash: its JSON string is itself in quotes.
bool plain_json_text(std::string_view text) {
  for (const char c : text) {
    if (c < ' ' || c > '~' || c == '"' || c == '\\') return false;
  }
  return true;
}

constexpr std::size_t kStampKey = 8;  // `{"t_ns":`

}  // namespace

char *TraceWriter::room(std::size_t most) {
  if (char *at = out_.line_room(most)) return at;
  if (line_.size() < most) line_.resize(most);
  return line_.data();
}

void TraceWriter::emit(const char *begin, const char *end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (begin == line_.data()) {
    out_.write(std::string_view(begin, size));
  } else {
    out_.wrote(size);
  }
}

char *TraceWriter::put_stamp(char *at, sim::Nanoseconds t_ns) {
  if (t_ns != stamp_t_) return put_new_stamp(at, t_ns);
  std::memcpy(at, stamp_, kStampRoom);
  return at + stamp_size_;
}

// The last eight digits go into the line and into the kept stamp each, not from one to the
// other: a wide load of bytes just stored a few at a time stalls.
char *TraceWriter::put_new_stamp(char *at, sim::Nanoseconds t_ns) {
  stamp_t_ = t_ns;
  char *digits = stamp_ + kStampKey;
  if (t_ns < kEightDigitSpan) {
    stamp_high_ = kNoHigh;
    stamp_size_ = static_cast<std::size_t>(std::to_chars(digits, stamp_ + kStampRoom, t_ns).ptr - stamp_);
    std::memcpy(at, stamp_, kStampRoom);
    return at + stamp_size_;
  }
  const std::uint64_t high = t_ns / kEightDigitSpan;
  if (high != stamp_high_) {
    stamp_high_ = high;
    stamp_size_ = static_cast<std::size_t>(std::to_chars(digits, stamp_ + kStampRoom, high).ptr - stamp_) + 8;
  }
  std::memcpy(at, stamp_, kStampRoom);
  const auto low = static_cast<std::uint32_t>(t_ns - high * kEightDigitSpan);
  put_eight_digits(at + stamp_size_ - 8, low);
  put_eight_digits(stamp_ + stamp_size_ - 8, low);
  return at + stamp_size_;
}

TraceWriter::Line TraceWriter::start(std::size_t text_bytes, sim::Nanoseconds t_ns, std::string_view event) {
  char *begin = room(kFixedPart + text_bytes);
  Line line(begin, put_stamp(begin, t_ns));
  line.event(event);
  return line;
}

void TraceWriter::emit(Line &line) {
  line.finish();
  emit(line.begin(), line.end());
}

void TraceWriter::console_line(sim::Nanoseconds t_ns, std::string_view text) {
  if (!(kinds_ & kTraceLine)) return;
  if (plain_json_text(text)) {
    Line line = start(text.size(), t_ns, "line");
    line.field("text", text);
    emit(line);
    return;
  }
  const std::string json = json_string(text);
  Line line = start(json.size(), t_ns, "line");
  line.field_json("text", json);
  emit(line);
}

void TraceWriter::led(sim::Nanoseconds t_ns, sim::Led led, bool lit) {
  if (!(kinds_ & kTraceLed)) return;
  Line line = start(0, t_ns, "led");
  line.field("led", sim::led_name(led));
  line.field("lit", lit);
  emit(line);
}

void TraceWriter::pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) {
  if (!(kinds_ & kTracePin)) return;
  const char port_name[2] = {static_cast<char>('A' + port), '\0'};
  Line line = start(0, t_ns, "pin");
  line.field("port", port_name);
  line.field("pin", std::uint64_t{pin});
  line.field("high", high);
  emit(line);
}

void TraceWriter::pot(sim::Nanoseconds t_ns, std::uint32_t mv, std::uint16_t raw) {
  if (!(kinds_ & kTracePot)) return;
  Line line = start(0, t_ns, "pot");
  line.field("mv", std::uint64_t{mv});
  line.field("raw", std::uint64_t{raw});
  emit(line);
}

void TraceWriter::button(sim::Nanoseconds t_ns, sim::PinDrive drive, sim::ButtonCause cause) {
  if (!(kinds_ & kTraceButton)) return;
  Line line = start(0, t_ns, "button");
  line.field("drive", sim::pin_drive_name(drive));
  line.field("cause", sim::button_cause_name(cause));
  emit(line);
}

void TraceWriter::terminal(sim::Nanoseconds t_ns, std::uint8_t byte) {
  if (!(kinds_ & kTraceTerminal)) return;
  Line line = start(0, t_ns, "terminal");
  line.field("byte", std::uint64_t{byte});
  if (byte == 0x13) line.field("name", "XOFF");
  if (byte == 0x11) line.field("name", "XON");
  emit(line);
}

void TraceWriter::interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) {
  if (!(kinds_ & kTraceIrq)) return;
  IrqTail made;
  IrqTail *tail = exception < kIrqTailVectors ? &irq_tails_[2 * exception + active] : &made;
  if (tail->size == 0) {
    Line line(tail->bytes, tail->bytes);
    line.event("irq");
    line.field("vector", std::uint64_t{exception});
    line.field("active", active);
    line.finish();
    tail->size = static_cast<std::uint8_t>(line.end() - line.begin());
  }
  char *begin = room(kStampRoom + sizeof *tail);
  char *at = put_stamp(begin, t_ns);
  std::memcpy(at, tail, sizeof *tail);  // the whole slot: one copy of a size known when compiled
  emit(begin, at + tail->size);
}

// Names come from the task templates and live as long as the program, but image mode reads each
// into one buffer: a task is known by the name's address, and checked against what it says.
const std::string &TraceWriter::task_tail(std::uint32_t task_id, const char *name) {
  for (const TaskTail &known : task_tails_) {
    if (known.where == name && known.id == task_id && std::strcmp(known.text.c_str(), name) == 0)
      return known.bytes;
  }
  TaskTail made{name, name, task_id, {}};
  char fixed[kFixedPart];
  Line line(fixed, fixed);
  line.event("task");
  line.field("id", std::uint64_t{task_id});
  made.bytes.assign(line.begin(), line.end());
  made.bytes += ",\"name\":" + json_string(name) + "}\n";
  if (task_tails_.size() < kTaskTails) return task_tails_.emplace_back(std::move(made)).bytes;
  TaskTail &replaced = task_tails_[next_task_tail_];
  next_task_tail_ = (next_task_tail_ + 1) % kTaskTails;
  replaced = std::move(made);
  return replaced.bytes;
}

void TraceWriter::task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) {
  if (!(kinds_ & kTraceTask)) return;
  const std::string &tail = task_tail(task_id, name == nullptr ? "" : name);
  char *begin = room(kStampRoom + tail.size());
  char *at = put_stamp(begin, t_ns);
  std::memcpy(at, tail.data(), tail.size());
  emit(begin, at + tail.size());
}

}  // namespace potlamp::tool
