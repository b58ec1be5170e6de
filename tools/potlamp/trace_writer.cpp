#include <charconv>
#include <nlohmann/json.hpp>

#include "trace_writer.h"

namespace potlamp::tool {
namespace {

// A JSON string literal; bytes that are not UTF-8 become U+FFFD rather than failing the run.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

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
  begin(t_ns, "line");
  field_json("text", json_string(text));
  end();
}

void TraceWriter::led(sim::Nanoseconds t_ns, sim::Led led, bool lit) {
  begin(t_ns, "led");
  line_ += ",\"led\":\"";
  line_ += sim::led_name(led);
  line_ += '"';
  field("lit", lit);
  end();
}

void TraceWriter::pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) {
  const char port_name[4] = {'"', static_cast<char>('A' + port), '"', '\0'};
  begin(t_ns, "pin");
  field_json("port", port_name);
  field("pin", std::uint64_t{pin});
  field("high", high);
  end();
}

void TraceWriter::interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) {
  begin(t_ns, "irq");
  field("vector", std::uint64_t{exception});
  field("active", active);
  end();
}

void TraceWriter::task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) {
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
