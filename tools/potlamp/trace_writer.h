// The --trace file: JSON Lines, one event an object, each with t_ns and event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "output_file.h"
#include "sim/board.h"

namespace potlamp::tool {

class TraceWriter : public sim::Observer {
 public:
  // Writes each event to `out` as one whole line.
  explicit TraceWriter(OutputFile &out) : out_(out) {}
  TraceWriter(const TraceWriter &) = delete;
  TraceWriter &operator=(const TraceWriter &) = delete;

  void console_line(sim::Nanoseconds t_ns, std::string_view text) override;
  void led(sim::Nanoseconds t_ns, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) override;
  bool watches_processor() const override { return true; }
  void interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) override;

 private:
  // An event is begun, given its fields, and ended; `line_` is reused so that tracing allocates
  // nothing per event.
  void begin(sim::Nanoseconds t_ns, const char *event);
  void field(const char *name, std::uint64_t value);
  void field(const char *name, bool value);
  // `json` is already a JSON value (a quoted, escaped string).
  void field_json(const char *name, std::string_view json);
  void end();

  OutputFile &out_;
  std::string line_;
  struct TaskName {
    std::string text;  // the name as last seen behind this pointer
    std::string json;  // ... and as a JSON string
  };
  std::unordered_map<const char *, TaskName> task_names_;
};

}  // namespace potlamp::tool
