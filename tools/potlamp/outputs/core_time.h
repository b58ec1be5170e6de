// --summary's share of the core's time: from the running task and the active handlers that the
// processor reports, how much of the run each task and each handler had. A handler's time is its
// own (the innermost active one's), not its task's; a task's is the time it ran in thread mode.
//
// In image mode time comes from the core's cycles at its clock (executed instructions, turns of
// polling loops that are skipped but would have run, and sleep in WFI, which is the idle task's),
// so the shares are the core's. In the host build code takes no virtual time: a task's share is
// the time virtual time went on while it was the running one (its waits on the console, the
// idle task's sleep), and handlers take none.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace potlamp::tool {

class CoreTime : public sim::Observer {
 public:
  void interrupt(sim::Nanoseconds t, unsigned vector, bool active) override;
  void task_switch(sim::Nanoseconds t, std::uint32_t id, const char *name) override;
  bool watches_processor() const override { return true; }

  // The lines of the summary up to `end`: one a task and one a handler that had time, largest
  // first. `image` says whose time it is (see above).
  void print(std::ostream &out, sim::Nanoseconds end, bool image);

 private:
  void account(sim::Nanoseconds t);

  struct Task {
    std::string name;
    sim::Nanoseconds time = 0;
  };
  std::map<std::uint32_t, Task> tasks_;            // by task id (0: before the kernel runs)
  std::map<unsigned, sim::Nanoseconds> handlers_;  // by exception number
  std::vector<unsigned> active_;                   // the active handlers, innermost last
  std::uint32_t task_ = 0;
  sim::Nanoseconds since_ = 0;
};

}  // namespace potlamp::tool
