#include <charconv>
#include <nlohmann/json.hpp>

#include "trace_writer.h"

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
constexpr KindName kKindNames[] = {{kTraceLed, "led"},       {kTraceLine, "line"}, {kTracePin, "pin"},
                                   {kTraceIrq, "irq"},       {kTraceTask, "task"}, {kTracePot, "pot"},
                                   {kTraceButton, "button"}, {kTraceTerminal, "terminal"}};

}  // namespace

const char *trace_kind_names() { return "led,line,pin,irq,task,pot,button,terminal"; }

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

void TraceWriter::begin(sim::Nanoseconds t_ns, const char *event) {
  line_.clear();
  line_ += "{\"t_ns\":";
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, t_ns).ptr;
  line_.append(digits, end);
  line_ += ",\"event\":\"";
  line_ += event;
  line_ += '"';
}

void TraceWriter::field(const char *name, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  field_json(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TraceWriter::field(const char *name, bool value) { field_json(name, value ? "true" : "false"); }

void TraceWriter::field(const char *name, const char *text) {
  line_ += ",\"";
  line_ += name;
  line_ += "\":\"";
  line_ += text;
  line_ += '"';
}

void TraceWriter::field_json(const char *name, std::string_view json) {
  line_ += ",\"";
  line_ += name;
  line_ += "\":";
  line_ += json;
}

void TraceWriter::end() {
  line_ += "}\n";
  out_.write(line_);
}

void TraceWriter::console_line(sim::Nanoseconds t_ns, std::string_view text) {
  if (!(kinds_ & kTraceLine)) return;
  begin(t_ns, "line");
  field_json("text", json_string(text));
  end();
}

void TraceWriter::led(sim::Nanoseconds t_ns, sim::Led led, bool lit) {
  if (!(kinds_ & kTraceLed)) return;
  begin(t_ns, "led");
  field("led", sim::led_name(led));
  field("lit", lit);
  end();
}

void TraceWriter::pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) {
  if (!(kinds_ & kTracePin)) return;
  const char port_name[2] = {static_cast<char>('A' + port), '\0'};
  begin(t_ns, "pin");
  field("port", port_name);
  field("pin", std::uint64_t{pin});
  field("high", high);
  end();
}

void TraceWriter::pot(sim::Nanoseconds t_ns, std::uint32_t mv, std::uint16_t raw) {
  if (!(kinds_ & kTracePot)) return;
  begin(t_ns, "pot");
  field("mv", std::uint64_t{mv});
  field("raw", std::uint64_t{raw});
  end();
}

void TraceWriter::button(sim::Nanoseconds t_ns, sim::PinDrive drive, sim::ButtonCause cause) {
  if (!(kinds_ & kTraceButton)) return;
  begin(t_ns, "button");
  field("drive", sim::pin_drive_name(drive));
  field("cause", sim::button_cause_name(cause));
  end();
}

void TraceWriter::terminal(sim::Nanoseconds t_ns, std::uint8_t byte) {
  if (!(kinds_ & kTraceTerminal)) return;
  begin(t_ns, "terminal");
  field("byte", std::uint64_t{byte});
  if (byte == 0x13) field("name", "XOFF");
  if (byte == 0x11) field("name", "XON");
  end();
}

void TraceWriter::interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) {
  if (!(kinds_ & kTraceIrq)) return;
  begin(t_ns, "irq");
  field("vector", std::uint64_t{exception});
  field("active", active);
  end();
}

void TraceWriter::task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) {
  if (!(kinds_ & kTraceTask)) return;
  // Names come from the task templates and live as long as the program: escape each once.
  const char *text = name == nullptr ? "" : name;
  TaskName &cached = task_names_[text];
  if (cached.json.empty() || cached.text != text) {
    cached.text = text;
    cached.json = json_string(text);
  }
  begin(t_ns, "task");
  field("id", std::uint64_t{task_id});
  field_json("name", cached.json);
  end();
}

}  // namespace potlamp::tool
