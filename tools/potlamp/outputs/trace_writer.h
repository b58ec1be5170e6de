// The --trace file: JSON Lines, one event an object, each with t_ns and event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/output_file.h"
#include "sim/board/board.h"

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
  bool watches_console_bytes() const override { return false; }
  void led(sim::Nanoseconds t_ns, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) override;
  void pot(sim::Nanoseconds t_ns, std::uint32_t mv, std::uint16_t raw) override;
  void button(sim::Nanoseconds t_ns, sim::PinDrive drive, sim::ButtonCause cause) override;
  void terminal(sim::Nanoseconds t_ns, std::uint8_t byte) override;
  bool watches_processor() const override { return (kinds_ & (kTraceIrq | kTraceTask)) != 0; }
  void interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) override;

 private:
  // Hundreds of events a simulated second: each line is formatted in place in the file's buffer
  // (or in `line_` when the file takes whole lines only), from pieces made once and kept.
  class Line;
  // Room for a line of at most `most` bytes.
  char *room(std::size_t most);
  // Hands the line from room() to the file.
  void emit(const char *begin, const char *end);
  // The line's room, its time and its event name; the rest is the event's.
  Line start(std::size_t text_bytes, sim::Nanoseconds t_ns, std::string_view event);
  // Ends the line and hands it to the file.
  void emit(Line &line);
  // `{"t_ns":<t>` at `at`, from the last line's start: times of neighbouring lines share all but
  // their last eight digits. Copies kStampRoom bytes; returns the end of the time.
  char *put_stamp(char *at, sim::Nanoseconds t_ns);
  char *put_new_stamp(char *at, sim::Nanoseconds t_ns);

  static constexpr std::size_t kStampRoom = 32;  // `{"t_ns":` and 20 digits
  // An irq line's rest after the time, for each vector and state: `,"event":"irq",...}\n`.
  struct IrqTail {
    char bytes[63];
    std::uint8_t size = 0;  // 0: not made yet
  };
  static constexpr unsigned kIrqTailVectors = 128;  // more than the chip has
  // A task line's rest after the time, for a task as last seen with this name behind this pointer.
  struct TaskTail {
    const char *where;
    std::string text;
    std::uint32_t id;
    std::string bytes;
  };
  static constexpr std::size_t kTaskTails = 32;
  const std::string &task_tail(std::uint32_t task_id, const char *name);

  std::uint32_t kinds_ = kTraceAll;
  OutputFile &out_;
  std::string line_;
  static constexpr std::uint64_t kNoHigh = ~std::uint64_t{0};
  char stamp_[kStampRoom] = {'{', '"', 't', '_', 'n', 's', '"', ':', '0'};  // the last line's time
  std::size_t stamp_size_ = 9;
  sim::Nanoseconds stamp_t_ = 0;
  std::uint64_t stamp_high_ = kNoHigh;  // its digits before the last eight, when it has more
  std::unique_ptr<IrqTail[]> irq_tails_{new IrqTail[2 * kIrqTailVectors]};
  std::vector<TaskTail> task_tails_;
  std::size_t next_task_tail_ = 0;  // the one to replace when all are taken
};

}  // namespace potlamp::tool
