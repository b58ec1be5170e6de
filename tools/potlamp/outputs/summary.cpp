#include "outputs/summary.h"

#include <iomanip>

#include "bsp/twrk64f120m/board_facts.h"
#include "sim/engine/time_text.h"

namespace potlamp::tool {
namespace {

constexpr sim::Nanoseconds kBounceHigh = 20 * sim::kMillisecond;
constexpr unsigned kButtonPort = board::kButtonPin.port;
constexpr unsigned kButtonPin = board::kButtonPin.pin;

// What `size` LED changes close together were: one is a chase step; more are a confirmed
// press's toggle (fewer than four when an LED failed to set up), or a toggle and a step.
void count_group(unsigned size, Figures &f) {
  f.chase_steps += size == 1 ? 1 : size > 4 ? size - 4 : 0;
}

}  // namespace

void RunSummary::console_line(sim::Nanoseconds, std::string_view text) {
  // A confirmed press starts its report at once, so a run that ends during it still counts it.
  if (text.starts_with("\tIn Push button")) ++counted_.confirmed;
  // Every report ends with "------- <label> ends ----------------------".
  if (!text.starts_with("------- ") || text.find(" ends ---") == std::string_view::npos) return;
  ++counted_.reports;
  if (text.find("Push button") != std::string_view::npos) ++counted_.button_reports;
}

void RunSummary::led(sim::Nanoseconds t, sim::Led led, bool) {
  const auto n = static_cast<unsigned>(led);
  if (!set_up_[n]) {  // the LED lights as its task sets the pin up
    set_up_[n] = true;
    return;
  }
  if (group_size_ > 0 && t - group_last_ > kToggleGap) {
    count_group(group_size_, counted_);
    group_size_ = 0;
  }
  group_last_ = t;
  ++group_size_;
}

void RunSummary::pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) {
  if (port != kButtonPort || pin != kButtonPin) return;
  if (high) {
    button_high_ = true;
    button_rose_ = t;
  } else if (button_high_) {
    button_high_ = false;
    if (t - button_rose_ >= kBounceHigh) ++counted_.presses;
  }
}

Figures RunSummary::figures() const {
  Figures f = counted_;
  count_group(group_size_, f);
  return f;
}

namespace {

// Each task's stack: its size on the board, and how deep it was used. The host runs tasks on
// stacks of its own, where the firmware's frames are x86-64 ones and the simulator works inside
// them, so that depth is shown as the host's and never against the board's size.
void print_stacks(std::ostream &out, const std::vector<sim::TaskStack> &stacks) {
  if (stacks.empty()) return;
  const bool on_board = stacks.front().used_on_board;
  out << "  task stacks   size on the board, deepest use "
      << (on_board ? "\n"
                   : "on the host's own stacks (x86-64 and the simulator's frames: not a board figure)\n");
  std::size_t width = 0;
  for (const sim::TaskStack &s : stacks) width = std::max(width, s.task.size());
  for (const sim::TaskStack &s : stacks) {
    out << "    " << std::left << std::setw(static_cast<int>(width)) << s.task << std::right << std::setw(7)
        << s.board_bytes << " B  ";
    if (on_board) {
      out << std::setw(6) << s.used_bytes << " B used ("
          << s.used_bytes * 100 / std::max<std::size_t>(s.board_bytes, 1) << "%)\n";
    } else {
      out << "host " << s.used_bytes << " B\n";
    }
  }
}

}  // namespace

void print_summary(std::ostream &out, const Figures &f, sim::Nanoseconds virtual_time, double wall_seconds,
                   const std::vector<sim::TaskStack> &stacks) {
  const double ratio = wall_seconds > 0 ? static_cast<double>(virtual_time) / 1e9 / wall_seconds : 0;
  out << "potlamp summary\n"
      << "  virtual time  " << sim::format_time(virtual_time) << "\n"
      << "  wall time     " << std::fixed << std::setprecision(3) << wall_seconds << "s\n"
      << "  speed         " << std::setprecision(ratio < 10 ? 2 : 0) << ratio << "x\n"
      << "  chase steps   " << f.chase_steps << "\n"
      << "  reports       " << f.reports << " (" << f.button_reports << " for the button)\n"
      << "  presses       " << f.pressed() << ": " << f.confirmed << " confirmed, " << f.rejected()
      << " rejected\n";
  out << std::defaultfloat;
  print_stacks(out, stacks);
}

}  // namespace potlamp::tool
