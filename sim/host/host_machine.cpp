// The simulated board's side of the host port (platform/port/host/host_machine.h).
#include "host_machine.h"

#include <cstdio>
#include <cstdlib>

#include "host_control.h"
#include "sim/board/board.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"

namespace potlamp::sim {

RunControl &run_control() {
  static RunControl control;
  return control;
}

}  // namespace potlamp::sim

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
    // A kernel that halted on an error runs nothing more: the run ends where it stopped.
    const bool done = run.kernel_halted || (run.done != nullptr && (*run.done)());
    if (!done && m.run_next_batch(run.stop)) return;
    // Nothing more happens before the stop time: the clock goes there (never beyond) and the
    // harness gets control. It resumes us with a new stop time.
    if (!done) m.advance_clock_to(run.stop);
    port::host::yield_to_harness();
  }
}

void runaway(std::uint64_t platform_calls) {
  const sim::RunControl &run = sim::run_control();
  std::fprintf(stderr,
               "potlamp: runaway at t=%.9f s: task \"%s\" made %llu platform calls without virtual time "
               "passing (a loop that never waits, or an interrupt whose source is never cleared)\n",
               static_cast<double>(Machine::instance().now()) / 1e9, run.task_name,
               static_cast<unsigned long long>(platform_calls));
  std::abort();
}

void kernel_error(const port::KernelErrorReport &report) {
  sim::RunControl &run = sim::run_control();
  ++run.kernel_errors;
  const double t = static_cast<double>(Machine::instance().now()) / 1e9;
  const char *task = report.task_name != nullptr ? report.task_name : "";
  char handler[64];
  if (report.vector >= 16) {
    std::snprintf(handler, sizeof handler, "IRQ %u (exception %u)", report.vector - 16, report.vector);
  } else {
    std::snprintf(handler, sizeof handler, "exception %u", report.vector);
  }
  switch (report.error) {
    case port::KernelError::service_from_unmasked_handler:
      std::fprintf(
          stderr,
          "potlamp: kernel error at t=%.9f s: %s called from the handler of %s at level %u, which the "
          "kernel's critical sections do not mask (they mask levels %u to 7); the call was refused (task "
          "\"%s\" was running)\n",
          t, report.service, handler, report.level, report.kernel_level, task);
      break;
    case port::KernelError::call_from_handler:
      std::fprintf(
          stderr,
          "potlamp: kernel error at t=%.9f s: %s called from the handler of %s at level %u: a handler "
          "may not block or create a task; the call was refused (task \"%s\" was running)\n",
          t, report.service, handler, report.level, task);
      break;
    case port::KernelError::stack_overflow:
      run.kernel_halted = true;
      std::fprintf(
          stderr,
          "potlamp: kernel error at t=%.9f s: task \"%s\" overflowed its stack (the fill pattern at its "
          "bottom is overwritten, seen as it was switched out); the kernel halts the board\n",
          t, task);
      break;
  }
}

void task_switched(std::uint32_t task_id, const char *name) {
  sim::RunControl &run = sim::run_control();
  run.task_id = task_id;
  run.task_name = name != nullptr ? name : "";
  if (!observers->processor.empty()) [[unlikely]]
    tell_task_switch(run);
}

}  // namespace potlamp::host_machine
