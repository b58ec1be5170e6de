#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "trace_writer.h"

namespace potlamp::tool {
namespace {

// A JSON string literal; bytes that are not UTF-8 become U+FFFD rather than failing the run.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char *json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

TraceWriter::~TraceWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceWriter::open(const std::string &path, std::string *error) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  path_ = path;
  return true;
}

bool TraceWriter::close(std::string *error) {
  if (file_ == nullptr) return true;
  const bool ok = std::ferror(file_) == 0 && std::fflush(file_) == 0;
  std::fclose(file_);
  file_ = nullptr;
  if (!ok) *error = "writing '" + path_ + "' failed";
  return ok;
}

void TraceWriter::write(sim::Nanoseconds t_ns, const char *event, const std::string &fields) {
  if (file_ == nullptr) return;
  std::string line = "{\"t_ns\":" + std::to_string(t_ns) + ",\"event\":\"" + event + "\"" + fields + "}\n";
  std::fwrite(line.data(), 1, line.size(), file_);
}

void TraceWriter::console_line(sim::Nanoseconds t_ns, std::string_view text) {
  write(t_ns, "line", ",\"text\":" + json_string(text));
}

void TraceWriter::led(sim::Nanoseconds t_ns, sim::Led led, bool lit) {
  write(t_ns, "led", std::string(",\"led\":\"") + sim::led_name(led) + "\",\"lit\":" + json_bool(lit));
}

void TraceWriter::pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) {
  const char port_name[2] = {static_cast<char>('A' + port), '\0'};
  write(t_ns, "pin",
        std::string(",\"port\":\"") + port_name + "\",\"pin\":" + std::to_string(pin) + ",\"high\":" + json_bool(high));
}

void TraceWriter::interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) {
  write(t_ns, "irq", ",\"vector\":" + std::to_string(exception) + ",\"active\":" + json_bool(active));
}

void TraceWriter::task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) {
  write(t_ns, "task",
        ",\"id\":" + std::to_string(task_id) + ",\"name\":" + json_string(name == nullptr ? "" : name));
}

}  // namespace potlamp::tool
