// The simulated board's side of the host port (platform/port/host/host_machine.h).
#include "host_machine.h"

#include <cstdio>
#include <cstdlib>

#include "host_control.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"
#include "sim/host/kernel_report.h"

namespace potlamp::host_machine {

using sim::Machine;

namespace {
// Both live as long as the process: held here so that the hot paths below load them directly.
Machine *const machine = &Machine::instance();
sim::NvicModel *const nvic = &sim::nvic_model();
const sim::ObserverLists *const observers = &sim::observers();

// Out of line: few observers watch the register bus, and a plain run has none.
[[gnu::noinline]] void tell_read(std::uint32_t address, unsigned bytes) {
  Machine &m = Machine::instance();
  for (sim::Observer *o : observers->registers) o->register_read(m.now(), address, bytes);
}

[[gnu::noinline]] void tell_write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  Machine &m = Machine::instance();
  for (sim::Observer *o : observers->registers) o->register_write(m.now(), address, value, bytes);
}
}  // namespace

std::uint32_t bus_read(std::uint32_t address, unsigned bytes) {
  Machine &m = *machine;
  if (!observers->registers.empty()) [[unlikely]]
    tell_read(address, bytes);
  return m.read(address, bytes);
}

void bus_write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  Machine &m = *machine;
  if (!observers->registers.empty()) [[unlikely]]
    tell_write(address, value, bytes);
  m.write(address, value, bytes);
}

namespace {

// Out of line, so that the paths that run with no observer (a plain run) save no registers.
[[gnu::noinline]] void tell_interrupt(int n, bool active) {
  Machine &m = Machine::instance();
  for (sim::Observer *o : observers->processor) o->interrupt(m.now(), static_cast<unsigned>(n), active);
}

[[gnu::noinline]] void tell_task_switch(const sim::RunControl &run) {
  Machine &m = Machine::instance();
  for (sim::Observer *o : observers->processor) o->task_switch(m.now(), run.task_id, run.task_name);
}

[[gnu::noinline]] int take_ready_exception() {
  int n = nvic->take_exception();
  if (!observers->processor.empty()) [[unlikely]]
    tell_interrupt(n, true);
  return n;
}
}  // namespace

void set_basepri(std::uint8_t basepri) {
  nvic->set_basepri(basepri);
}

int take_exception() {
  if (!nvic->deliverable()) return -1;
  return take_ready_exception();
}

void exception_return(int n) {
  nvic->exception_return(n);
  if (!observers->processor.empty()) [[unlikely]]
    tell_interrupt(n, false);
}

void advance_time() {
  Machine &m = *machine;
  sim::RunControl &run = sim::run_control();
  for (;;) {
    // A run that ended (a halt, a runaway) runs nothing more: it ends where it stopped.
    const bool done = run.ended() || (run.done != nullptr && (*run.done)());
    if (!done && m.run_next_batch(run.until)) return;
    // Nothing more happens before the stop time: the clock goes there (never beyond) and the
    // harness gets control. It resumes us with a new stop time.
    if (!done) m.advance_clock_to(run.until);
    port::host::yield_to_harness();
  }
}

void runaway(std::uint64_t platform_calls) {
  sim::RunControl &run = sim::run_control();
  const sim::Nanoseconds now = Machine::instance().now();
  char text[320];
  std::snprintf(text, sizeof text,
                "runaway at t=%.9f s: task \"%s\" made %llu platform calls without virtual time passing (a "
                "loop that never waits, or an interrupt whose source is never cleared)",
                static_cast<double>(now) / 1e9, run.task_name,
                static_cast<unsigned long long>(platform_calls));
  run.end(sim::StopReason::runaway, now, text);
  // The loop is never resumed: the harness finds the run ended, with every output whole.
  for (;;) port::host::yield_to_harness();
}

void kernel_error(const port::KernelErrorReport &report) {
  sim::RunControl &run = sim::run_control();
  const sim::Nanoseconds now = Machine::instance().now();
  ++run.stop.kernel_errors;
  const sim::KernelErrorText text = sim::kernel_error_text(now, report);
  std::fputs(text.line.c_str(), stderr);
  run.end(text.ends, now, text.reason);
}

void halted(port::HaltReason reason) {
  sim::RunControl &run = sim::run_control();
  // A halt after a kernel error's report was recorded with that report's reason already.
  run.end(
      reason == port::HaltReason::startup_failure ? sim::StopReason::startup_failure : sim::StopReason::halt,
      Machine::instance().now(), sim::halt_reason_text(reason));
}

void task_switched(std::uint32_t task_id, const char *name) {
  sim::RunControl &run = sim::run_control();
  run.task_id = task_id;
  run.task_name = name != nullptr ? name : "";
  if (!observers->processor.empty()) [[unlikely]]
    tell_task_switch(run);
}

}  // namespace potlamp::host_machine
