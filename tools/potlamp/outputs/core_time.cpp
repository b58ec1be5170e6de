/*
 * Divides the run's time among tasks and handlers and prints their shares. Each event first has
 * account() charge the time since the previous one to whoever held the core, and only then changes
 * the holder. Handlers in progress form a stack, and a task is charged only while it is empty.
 */
#include "outputs/core_time.h"

#include <algorithm>
#include <iomanip>

namespace potlamp::tool {
namespace {

std::string handler_name(unsigned vector) {
  switch (vector) {
    case 2:
      return "NMI (2)";
    case 3:
      return "HardFault (3)";
    case 11:
      return "SVCall (11)";
    case 14:
      return "PendSV (14)";
    case 15:
      return "SysTick (15)";
    default:
      break;
  }
  // Vector 47 gives "IRQ 31 (47)".
  if (vector >= 16) return "IRQ " + std::to_string(vector - 16) + " (" + std::to_string(vector) + ")";
  return "exception " + std::to_string(vector);
}

}  // namespace

void CoreTime::account(sim::Nanoseconds t) {
  // Keeps since_ from moving back, which would charge a stretch twice.
  if (t <= since_) return;
  const sim::Nanoseconds spent = t - since_;
  if (active_.empty()) {
    tasks_[task_].time += spent;
  } else {
    // Only the innermost handler is charged: with since_ at 100, t at 250 and 15 on top, vector 15
    // gains 150.
    handlers_[active_.back()] += spent;
  }
  since_ = t;
}

void CoreTime::interrupt(sim::Nanoseconds t, unsigned vector, bool active) {
  account(t);
  if (active) {
    active_.push_back(vector);
  } else if (auto at = std::find(active_.rbegin(), active_.rend(), vector); at != active_.rend()) {
    // Removes the innermost entry for this vector; base() points one past a reverse iterator's
    // element, hence next(). An exit without a matching entry changes nothing.
    active_.erase(std::next(at).base());
  }
}

void CoreTime::task_switch(sim::Nanoseconds t, std::uint32_t id, const char *name) {
  account(t);
  task_ = id;
  Task &task = tasks_[id];
  if (task.name.empty()) task.name = id == 0 ? "(before the kernel)" : name != nullptr ? name : "";
}

void CoreTime::print(std::ostream &out, sim::Nanoseconds end, bool image) {
  // Charges the last stretch, which no event closed.
  account(end);
  // The shares below divide by end.
  if (end == 0) return;
  std::vector<std::pair<std::string, sim::Nanoseconds>> rows;
  for (const auto &[id, task] : tasks_) {
    if (task.time > 0)
      rows.emplace_back(id == 0 && task.name.empty() ? "(before the kernel)" : task.name, task.time);
  }
  for (const auto &[vector, time] : handlers_) {
    if (time > 0) rows.emplace_back(handler_name(vector), time);
  }
  // Stable, so on equal times tasks stay ahead of handlers.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  out << (image ? "  core time     share of the core's cycles, by task and handler (the idle task's "
                  "includes sleep in WFI)\n"
                : "  core time     share of virtual time as the running task (host build: code takes no "
                  "time here, so a task's share is its waits on the console and the idle task's the rest; "
                  "handlers take none)\n");
  std::size_t width = 0;
  for (const auto &row : rows) width = std::max(width, row.first.size());
  for (const auto &[name, time] : rows) {
    out << "    " << std::left << std::setw(static_cast<int>(width)) << name << std::right << std::fixed
        << std::setprecision(3) << std::setw(9)
        << 100.0 * static_cast<double>(time) / static_cast<double>(end) << " %\n";
  }
  out << std::defaultfloat;
}

}  // namespace potlamp::tool
