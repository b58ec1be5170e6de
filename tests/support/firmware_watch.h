// Test support: observers that follow the unchanged firmware on the simulated board and check,
// as the run goes, the timing that the tick arithmetic gives for the LED chase and the periodic
// reports, and count the push button's debounce scans. Host only; memory stays flat however long
// the run (the soak runs a simulated day).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bsp/twrk64f120m/board_facts.h"
#include "fibers.h"
#include "kernel/kernel_data.h"
#include "push_button.h"
#include "sim/board/board.h"

namespace potlamp::test {

using sim::Nanoseconds;

inline constexpr unsigned kSysTickException = 15;
inline constexpr unsigned kPortCException = board::kButtonVector;  // the button's pin interrupt
inline constexpr unsigned kChaseTicks = 21;                        // _time_delay(100) at 200 Hz
inline constexpr unsigned kReportTicks = 201;                      // _time_delay(1000)
inline constexpr Nanoseconds kTickNs = 5 * sim::kMillisecond;

inline bool same_name(const char *a, const char *b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The tick count, the running task and the one before it, and main_task's switch-ins. Add it to
// the board before the checkers below, which read it in the same callbacks.
class SchedulerView final : public sim::Observer {
 public:
  bool watches_processor() const override { return true; }
  void interrupt(Nanoseconds t, unsigned exception, bool entered) override {
    if (!entered) return;
    if (exception == kSysTickException) {
      // 200 Hz from the 120 MHz core clock: every tick exactly 5 ms after the first, no drift.
      if (ticks == 0) first_tick_ns = t;
      if (t != first_tick_ns + ticks * kTickNs) ++drifted_ticks;
      ++ticks;
      last_tick_ns = t;
    } else if (exception == kPortCException) {
      ++button_interrupts;
    }
  }
  void task_switch(Nanoseconds t, std::uint32_t, const char *name) override {
    previous = running;
    running = name;
    if (same_name(name, "main")) {
      ++main_switch_ins;
      last_main_switch_in_ns = t;
    } else if (same_name(name, "_mqx_idle_task")) {
      ++idle_switch_ins;
    }
  }

  bool running_is(const char *name) const { return same_name(running, name); }
  bool previous_was(const char *name) const { return same_name(previous, name); }

  std::uint64_t ticks = 0;
  Nanoseconds first_tick_ns = 0;
  Nanoseconds last_tick_ns = 0;
  std::uint64_t drifted_ticks = 0;
  std::uint64_t button_interrupts = 0;
  const char *running = "";  // template names live as long as the process
  const char *previous = "";
  std::uint64_t main_switch_ins = 0;
  std::uint64_t idle_switch_ins = 0;
  Nanoseconds last_main_switch_in_ns = 0;
};

// Keeps the first few failures with their times; counts them all.
class FailureLog {
 public:
  void fail(Nanoseconds t, const std::string &what) {
    ++count;
    if (first.size() < 10) first.push_back("at " + std::to_string(t) + " ns: " + what);
  }
  std::string summary() const {
    std::string text = std::to_string(count) + " failures";
    for (const std::string &line : first) text += "\n  " + line;
    return text;
  }
  std::uint64_t count = 0;
  std::vector<std::string> first;
};

// A task that delays N ticks wakes at the N-th tick after its call and runs at that tick, or, if
// tasks at least as urgent keep the processor (printing), as soon as they all block: in between,
// neither the idle task nor a less urgent task may run. One such prediction:
struct Prediction {
  bool armed = false;  // waiting for the target tick
  bool due = false;    // the target tick has passed; the next event must match
  std::uint64_t target_tick = 0;
  Nanoseconds tick_ns = 0;
  std::uint64_t main_switch_ins = 0;  // at the tick
  std::uint64_t idle_switch_ins = 0;

  void arm(std::uint64_t tick) { *this = Prediction{true, false, tick}; }
  // Due for more than a second without the event: the task never got to run (a stall).
  bool stalled(Nanoseconds now) const { return due && now > tick_ns + sim::kSecond; }
  // Called at every tick interrupt; true when this was the target tick.
  bool at_tick(const SchedulerView &view, Nanoseconds t) {
    if (!armed || view.ticks != target_tick) return false;
    armed = false;
    due = true;
    tick_ns = t;
    main_switch_ins = view.main_switch_ins;
    idle_switch_ins = view.idle_switch_ins;
    return true;
  }
};

// main_task's chase: red, green, blue, orange, one LED per step, each step 21 ticks after the
// previous step's delay call, later only by the time a more urgent task kept the processor.
class ChaseCheck final : public sim::Observer {
 public:
  explicit ChaseCheck(const SchedulerView &view) : view_(view) {}

  bool watches_processor() const override { return true; }
  void interrupt(Nanoseconds t, unsigned exception, bool entered) override {
    if (entered && exception == kSysTickException) next_.at_tick(view_, t);
  }

  void led(Nanoseconds t, sim::Led led, bool) override {
    if (!view_.running_is("main")) return;
    if (led != kOrder[steps % 4]) failures.fail(t, std::string("chase step toggled ") + sim::led_name(led));
    if (next_.due) {
      ++predicted;
      if (t == next_.tick_ns) {
        ++on_time;
      } else if (t > next_.tick_ns && t == view_.last_main_switch_in_ns &&
                 view_.main_switch_ins == next_.main_switch_ins + 1 &&
                 view_.idle_switch_ins == next_.idle_switch_ins) {
        ++late;
        max_late_ns = std::max(max_late_ns, t - next_.tick_ns);
      } else {
        failures.fail(t,
                      "chase step neither at its tick " + std::to_string(next_.tick_ns) +
                          " nor at main_task's first switch-in after it, with the processor busy until then");
      }
    } else if (steps > 0) {
      failures.fail(t, "chase step before its predicted tick");
    }
    ++steps;
    next_.arm(view_.ticks + kChaseTicks);
  }

  bool stalled(Nanoseconds now) const { return next_.stalled(now); }

  std::uint64_t steps = 0;
  std::uint64_t predicted = 0;  // steps that had a prediction (all but the first)
  std::uint64_t on_time = 0;
  std::uint64_t late = 0;
  Nanoseconds max_late_ns = 0;
  FailureLog failures;

 private:
  static constexpr sim::Led kOrder[4] = {sim::Led::red, sim::Led::green, sim::Led::blue, sim::Led::orange};
  const SchedulerView &view_;
  Prediction next_;
};

// adc_task's periodic reports: each begins 201 ticks after the delay call that ended the
// previous one (its switch away from adc_task), later only while push_button_task prints.
class ReportCheck final : public sim::Observer {
 public:
  explicit ReportCheck(const SchedulerView &view) : view_(view) {}

  bool watches_processor() const override { return true; }
  void interrupt(Nanoseconds t, unsigned exception, bool entered) override {
    if (entered && exception == kSysTickException) next_.at_tick(view_, t);
  }

  void task_switch(Nanoseconds t, std::uint32_t, const char *) override {
    // adc_task blocks only in the delay after a report.
    if (view_.previous_was("adc_task") && reports > 0) next_.arm(view_.ticks + kReportTicks);
    if (!view_.running_is("adc_task") || !next_.due) return;
    next_.due = false;
    ++predicted;
    if (t == next_.tick_ns) {
      ++on_time;
    } else if (t > next_.tick_ns && view_.main_switch_ins == next_.main_switch_ins &&
               view_.idle_switch_ins == next_.idle_switch_ins) {
      max_late_ns = std::max(max_late_ns, t - next_.tick_ns);
    } else {
      failures.fail(t, "report neither at its tick " + std::to_string(next_.tick_ns) +
                           " nor as soon as the tasks as urgent as adc_task blocked");
    }
  }

  void console_line(Nanoseconds, std::string_view text) override {
    if (text == "------- ADC Task ends ----------------------") ++reports;
    if (text == "------- Push button ends ----------------------") ++button_reports;
  }

  bool stalled(Nanoseconds now) const { return next_.stalled(now); }

  std::uint64_t reports = 0;
  std::uint64_t predicted = 0;  // reports after the first, each checked against its prediction
  std::uint64_t on_time = 0;
  std::uint64_t button_reports = 0;
  Nanoseconds max_late_ns = 0;
  FailureLog failures;

 private:
  const SchedulerView &view_;
  Prediction next_;
};

// push_button_task's debounce scans, from the debounce record as the task leaves the processor.
// Each scan delays after its first sample, so it switches away exactly once with one sample
// counted (also a scan that starts straight after the previous one, without waiting); it
// switches away after each later sample but the deciding one; it ends by waiting for the next
// edge. A confirmed scan toggles the four LEDs from push_button_task at its 30th sample.
class ScanLog final : public sim::Observer {
 public:
  struct Sample {
    Nanoseconds t_ns;
    bool high;
  };
  struct Scan {
    Nanoseconds start_ns = 0;  // the first sample (the wake-up)
    Nanoseconds end_ns = 0;    // the end-of-scan give; 0 while the scan runs
    bool confirmed = false;
    Nanoseconds confirmed_ns = 0;
    std::vector<Sample> samples;  // all but the deciding one (kept only with keep_samples)
  };

  explicit ScanLog(const SchedulerView &view, bool keep_samples = false)
      : view_(view), keep_samples_(keep_samples) {}

  bool watches_processor() const override { return true; }
  void task_switch(Nanoseconds t, std::uint32_t, const char *) override {
    if (!view_.previous_was("push_button_task")) return;
    const DEBOUNCE_STRUCT &record = SW2_Debounce;
    if (record.count == 1) {
      scans.emplace_back();
      scans.back().start_ns = t;
    } else if (scans.empty()) {
      return;
    } else if (record.is_scanning) {
      if (!keep_samples_ || record.count <= static_cast<_mqx_int>(scans.back().samples.size())) return;
    } else {
      if (record.count == 0 && scans.back().end_ns == 0) scans.back().end_ns = t;
      return;
    }
    if (keep_samples_) scans.back().samples.push_back(Sample{t, record.prev_state == LWGPIO_VALUE_HIGH});
  }
  void led(Nanoseconds t, sim::Led led, bool) override {
    // LED_toggle inverts green first; the other three follow at the same instant.
    if (view_.running_is("push_button_task") && led == sim::Led::green && !scans.empty()) {
      if (scans.back().confirmed) ++double_actions;
      scans.back().confirmed = true;
      scans.back().confirmed_ns = t;
    }
  }

  std::uint64_t confirmed() const {
    std::uint64_t n = 0;
    for (const Scan &s : scans) n += s.confirmed ? 1 : 0;
    return n;
  }

  std::vector<Scan> scans;
  std::uint64_t double_actions = 0;  // a scan that acted twice

 private:
  const SchedulerView &view_;
  bool keep_samples_;
};

// Peak resident memory of this process so far, in kilobytes.
inline long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct StackUse {
  std::string task;
  std::size_t high_water_bytes;
};

// Deepest use of each live task's host stack so far.
inline std::vector<StackUse> task_stack_high_water() {
  std::vector<StackUse> result;
  for (const sim::TaskStack &s : sim::Board::instance().task_stacks())
    result.push_back(StackUse{s.task, s.used_bytes});
  return result;
}

}  // namespace potlamp::test
