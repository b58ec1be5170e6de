// Boots a task list of a test's own on a fresh simulated board, with the board's settings.
#pragma once

#include <string>
#include <vector>

#include "bsp.h"
#include "mqx.h"
#include "sim/board/board.h"
#include "sim/board/board_settings.h"

namespace potlamp::testing {

using sim::board_settings;

// Resets the board and boots `list`; the record must outlive the run, so it is kept here.
inline sim::Board &boot(const TASK_TEMPLATE_STRUCT *list) {
  static MQX_INITIALIZATION_STRUCT settings;
  settings = board_settings(list);
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.boot(&settings);
  return board;
}

// A log that tasks and handlers append to, with the virtual time of each entry.
struct Event {
  std::string what;
  sim::Nanoseconds t_ns;
  bool operator==(const Event &) const = default;
};

inline std::vector<Event> &event_log() {
  static std::vector<Event> log;
  return log;
}

inline void note(std::string what) {
  event_log().push_back(Event{std::move(what), sim::Board::instance().now()});
}

inline std::vector<std::string> notes() {
  std::vector<std::string> out;
  for (const Event &e : event_log()) out.push_back(e.what);
  return out;
}

}  // namespace potlamp::testing
