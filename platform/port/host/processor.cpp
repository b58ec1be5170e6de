// The host port: the simulated processor's interrupt masking, exception entry (interrupt
// handlers and the PendSV task switch), idling and busy-waiting in virtual time, and the
// hand-over between the harness and the processor.
#include <cstdlib>

#include "cortex_m4_registers.h"
#include "fibers.h"
#include "host_control.h"
#include "host_machine.h"
#include "kernel_callbacks.h"
#include "kernel_error.h"
#include "mqx.h"
#include "port.h"

namespace potlamp::port {
namespace {

// BASEPRI lives in the board's exception arbitration, which keeps its answer ready from it.
void set_basepri(std::uint8_t value) {
  host_machine::set_basepri(value);
}
bool halted = false;
bool is_powered = false;
TaskContext boot_context;
TaskContext *resume_point = nullptr;
void (*reset_entry)() = nullptr;

// Platform calls since virtual time last moved on. Firmware that waits makes a few hundred at
// one instant; a loop that never waits (polling without a delay, an interrupt whose source is
// never cleared) makes them for ever, and the board reports it instead of hanging. Counted down
// to the call that is reported (one subtraction and a branch at each call): the calls made at
// this instant are report_at - calls_left.
std::uint64_t runaway_limit = 200'000'000;
std::uint64_t report_at = runaway_limit + 1;  // the first call beyond the limit
std::uint64_t calls_left = report_at;

[[gnu::cold, gnu::noinline]] void report_runaway() {
  host_machine::runaway(report_at);
}

inline void count_platform_call() {
  if (--calls_left == 0) [[unlikely]]
    report_runaway();
}

void restart_count() {
  report_at = runaway_limit + 1;
  calls_left = report_at;
}

void advance_time() {
  restart_count();
  host_machine::advance_time();
}

void boot_main(void *) {
  reset_entry();
  halt(HaltReason::unreachable);  // _mqx never returns
}

// Takes `exception` and then every other one that the processor would take now, as a
// Cortex-M4 would: the most urgent first, each to its end (nesting when a more urgent one
// arrives meanwhile). Out of line, so that the common case below saves no registers.
[[gnu::noinline]] void take_exceptions_from(int exception) {
  for (;; exception = host_machine::take_exception()) {
    if (exception < 0) return;
    count_platform_call();  // a source that is never cleared comes back at once
    if (exception == static_cast<int>(cortex_m4::EXC_PENDSV)) {
      host_machine::exception_return(exception);
      kernel::SwitchPair pair = kernel::switch_context_hook();
      if (pair.from != pair.to) host::fiber_switch(pair.from, *pair.to);
      continue;
    }
    kernel::dispatch_interrupt(static_cast<std::uint32_t>(exception));
    host_machine::exception_return(exception);
  }
}

}  // namespace

// Asked at every platform call; nearly always nothing is pending.
void deliver_exceptions() {
  if (halted) return;
  count_platform_call();
  const int exception = host_machine::take_exception();
  if (exception >= 0) [[unlikely]]
    take_exceptions_from(exception);
}

bool init_task_context(TaskContext &context, void *, std::size_t, TaskEntry entry, void *argument) {
  return host::fiber_create(context, entry, argument);
}

void release_task_context(TaskContext &context) {
  host::fiber_release(context);
}

void start_first_task(TaskContext &first) {
  set_basepri(0);
  host::fiber_switch(nullptr, first);
  std::abort();  // the boot context is never resumed
}

void mask_from(std::uint32_t level) {
  set_basepri(static_cast<std::uint8_t>(CORTEX_PRIOR(level)));
}

void unmask_all() {
  set_basepri(0);
  deliver_exceptions();
}

// The pending PendSV is taken here; when this task is resumed, the kernel has set its mask back.
void switch_away() {
  set_basepri(0);
  deliver_exceptions();
}

// Nearly always nothing is deliverable on entry: idle() follows a platform call (the idle task's
// _int_enable, a driver's status read), which took what it made deliverable. Whatever became so
// otherwise is taken before time moves on, as a core leaves WFI at once for it: a flag load when
// there is none, and no platform call counted.
void idle() {
  if (!halted) {
    if (const int exception = host_machine::take_exception(); exception >= 0) [[unlikely]]
      take_exceptions_from(exception);
  }
  advance_time();
  deliver_exceptions();
}

void spin() {
  idle();
}

void halt(HaltReason reason) {
  halted = true;
  host_machine::halted(reason);
  for (;;) advance_time();
}

void task_switched(std::uint32_t task_id, const char *name, const TaskContext &) {
  host_machine::task_switched(task_id, name);
}

void kernel_error(const KernelErrorReport &report) {
  host_machine::kernel_error(report);
}

// Tasks run on the port's own host stacks (see fibers.cpp), not on the kernel's.
bool stack_overflowed(const TaskContext &context) {
  return host::fiber_stack_overflowed(context);
}
std::size_t stack_used(const TaskContext &context) {
  return host::fiber_stack_high_water(context);
}
std::size_t stack_size(const TaskContext &) {
  return host::fiber_stack_size();
}

}  // namespace potlamp::port

namespace potlamp::port::host {

void set_runaway_limit(unsigned long long platform_calls) {
  // The calls made at this instant so far count against the new limit.
  const std::uint64_t made = report_at - calls_left;
  runaway_limit = platform_calls;
  report_at = made < runaway_limit ? runaway_limit + 1 : made + 1;
  calls_left = report_at - made;
}

void power_on(void (*entry)()) {
  restart_count();
  fibers_reset();
  set_basepri(0);
  halted = false;
  reset_entry = entry;
  boot_context = TaskContext{};
  fiber_create(boot_context, boot_main, nullptr);
  resume_point = &boot_context;
  is_powered = true;
  host_machine::powered_on();
  host_machine::task_switched(0, "");
}

void run_processor() {
  if (!is_powered || resume_point == nullptr) return;
  fiber_switch(&harness_context(), *resume_point);
}

void yield_to_harness() {
  resume_point = running_context();
  fiber_switch(resume_point, harness_context());
}

bool powered() {
  return is_powered;
}

}  // namespace potlamp::port::host
