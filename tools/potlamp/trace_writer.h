// The --trace file: JSON Lines, one event an object, each with t_ns and event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "output_file.h"
#include "sim/board.h"

namespace potlamp::tool {

// The kinds of trace event, as bits of the set that --trace-events keeps.
enum TraceKind : std::uint32_t {
  kTraceLed = 1u << 0,
  kTraceLine = 1u << 1,
  kTracePin = 1u << 2,
  kTraceIrq = 1u << 3,
  kTraceTask = 1u << 4,
  kTracePot = 1u << 5,
  kTraceButton = 1u << 6,
  kTraceTerminal = 1u << 7,
  kTraceAll = (1u << 8) - 1,
};
// The kinds' names, comma-separated, as --help lists them.
const char *trace_kind_names();
// "led,line,...": the set named; none with the reason in `*error` for an unknown or empty name.
std::optional<std::uint32_t> parse_trace_kinds(std::string_view text, std::string *error);

class TraceWriter : public sim::Observer {
 public:
  // Writes each event to `out` as one whole line.
  explicit TraceWriter(OutputFile &out) : out_(out) {}
  TraceWriter(const TraceWriter &) = delete;
  TraceWriter &operator=(const TraceWriter &) = delete;

  // Keeps only the events of `kinds` (TraceKind bits); all by default. Before the writer is
  // added to the board: it watches the processor only when irq or task events are kept.
  void keep(std::uint32_t kinds) { kinds_ = kinds; }

  void console_line(sim::Nanoseconds t_ns, std::string_view text) override;
  void led(sim::Nanoseconds t_ns, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) override;
  void pot(sim::Nanoseconds t_ns, std::uint32_t mv, std::uint16_t raw) override;
  void button(sim::Nanoseconds t_ns, sim::PinDrive drive, sim::ButtonCause cause) override;
  void terminal(sim::Nanoseconds t_ns, std::uint8_t byte) override;
  bool watches_processor() const override { return (kinds_ & (kTraceIrq | kTraceTask)) != 0; }
  void interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) override;

 private:
  // Each event is formatted into `line_` and handed to the file as one whole line: hundreds of
  // events a simulated second, so nothing is allocated and no length measured at run time.
  class Line;
  // Room for an event's fixed part and `text_bytes` of names and texts.
  char *room(std::size_t text_bytes);
  // Ends the line and hands it to the file.
  void emit(Line &line);

  std::uint32_t kinds_ = kTraceAll;
  OutputFile &out_;
  std::string line_;
  struct TaskName {
    std::string text;  // the name as last seen behind this pointer
    std::string json;  // ... and as a JSON string
  };
  std::unordered_map<const char *, TaskName> task_names_;
};

}  // namespace potlamp::tool
