// The --trace file: JSON Lines, one event an object, each with t_ns and event.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace potlamp::tool {

class TraceWriter : public sim::Observer {
 public:
  TraceWriter() = default;
  TraceWriter(const TraceWriter &) = delete;
  TraceWriter &operator=(const TraceWriter &) = delete;
  ~TraceWriter() override;

  // Returns false with the reason in `*error` when the file cannot be created.
  bool open(const std::string &path, std::string *error);
  // Flushes and closes; returns false when any write failed.
  bool close(std::string *error);

  void console_line(sim::Nanoseconds t_ns, std::string_view text) override;
  void led(sim::Nanoseconds t_ns, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t_ns, unsigned port, unsigned pin, bool high) override;
  void interrupt(sim::Nanoseconds t_ns, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t_ns, std::uint32_t task_id, const char *name) override;

 private:
  // Writes `{"t_ns":N,"event":"<event>"` + `fields` + `}` and a line feed.
  void write(sim::Nanoseconds t_ns, const char *event, const std::string &fields);

  std::FILE *file_ = nullptr;
  std::string path_;
};

}  // namespace potlamp::tool
