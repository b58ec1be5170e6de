// --summary: what a run did, counted from what the board showed. A chase step changes one LED
// (the set-up of each LED not counted); a confirmed press prints its "Push button" report and
// inverts the four LEDs with one LED_toggle, so changes close together are its toggle, not steps.
// Close together is within kToggleGap of the change before: the host build makes the four writes
// at one instant, the board image about 100 ns apart, and chase steps come 100 ms apart. A press
// is a fall of the button pin after it has been high for 20 ms (shorter highs are bounce), and
// one that was not confirmed counts as rejected. Presses closer together than that are counted
// by their confirmations, so there are never fewer presses than confirmed ones.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "bsp.h"
#include "sim/board/board.h"

namespace potlamp::tool {

struct Figures {
  std::uint64_t chase_steps = 0;
  std::uint64_t reports = 0;
  std::uint64_t button_reports = 0;
  std::uint64_t presses = 0;
  std::uint64_t confirmed = 0;
  std::uint64_t rejected() const { return presses > confirmed ? presses - confirmed : 0; }
  std::uint64_t pressed() const { return presses > confirmed ? presses : confirmed; }
};

// The longest time between two LED changes of one toggle.
inline constexpr sim::Nanoseconds kToggleGap = 10 * sim::kMicrosecond;

class RunSummary : public sim::Observer {
 public:
  void console_line(sim::Nanoseconds t, std::string_view text) override;
  bool watches_console_bytes() const override { return false; }
  void led(sim::Nanoseconds t, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) override;

  // The figures so far (LED changes of the last instant included).
  Figures figures() const;

 private:
  Figures counted_;
  // The latest LED changes close together, not yet classed as a step or a press.
  sim::Nanoseconds group_last_ = 0;
  unsigned group_size_ = 0;
  std::array<bool, 4> set_up_{};
  bool button_high_ = false;
  sim::Nanoseconds button_rose_ = 0;
};

// Prints the report: virtual and wall time, speed ratio, the figures and each task's stack.
void print_summary(std::ostream &out, const Figures &figures, sim::Nanoseconds virtual_time,
                   double wall_seconds, const std::vector<sim::TaskStack> &stacks);

}  // namespace potlamp::tool
