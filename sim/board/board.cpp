// The Board members for lifecycle, running, console and observers. The pin, LED, button and
// potentiometer members are in sim/board_pins.cpp.
#include "sim/board/board.h"

#include <algorithm>

#include "host_control.h"
#include "kernel_inspection.h"
#include "port.h"
#include "sim/board/board_models.h"
#include "sim/board/console.h"
#include "sim/board/image_timing.h"
#include "sim/board/leds.h"
#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"
#include "sim/k64/adc_model.h"
#include "sim/k64/clock_model.h"
#include "sim/k64/gpio_model.h"
#include "sim/k64/port_model.h"
#include "sim/k64/sim_model.h"
#include "sim/k64/uart_model.h"
#include "sim/k64/watchdog_model.h"

namespace potlamp::sim {

namespace {

FaultPlan fault_plan;
ObserverLists observer_lists;
bool booted = false;  // the processor runs the firmware (else runs only move the clock)
const MQX_INITIALIZATION_STRUCT *boot_record = nullptr;
Processor *processor = nullptr;  // image mode's core, when it runs the firmware

void firmware_reset_entry() {
  _mqx(boot_record);
}

// Only the models' own events run (model tests, a board before boot, the host's start-up time).
// Returns whether `done` holds.
bool run_models(Nanoseconds stop, const std::function<bool()> *done) {
  Machine &m = Machine::instance();
  while (!(done != nullptr && (*done)()) && m.run_next_batch(stop)) {
  }
  if (done != nullptr && (*done)()) return true;
  m.advance_clock_to(stop);
  return false;
}

// Runs the board up to `stop`, or until `done` holds.
void run(Nanoseconds stop, const std::function<bool()> *done) {
  RunControl &control = run_control();
  if (control.ended()) return;  // a halted or runaway firmware runs no more, nor does the clock
  if (processor != nullptr) {
    processor->run(stop, done);
    return;
  }
  if (!booted) {
    run_models(stop, done);
    return;
  }
  // The host build's kernel starts when the image's start-up code would hand over to it.
  if (Machine::instance().now() < kStartupHandOverNs) {
    if (run_models(std::min(stop, kStartupHandOverNs), done) || stop < kStartupHandOverNs) return;
  }
  control.until = stop;
  control.done = done;
  port::host::run_processor();
  control.done = nullptr;
}

}  // namespace

const ObserverLists &observers() {
  return observer_lists;
}

Board &Board::instance() {
  static Board board;
  return board;
}

void Board::reset() {
  install_models();
  booted = false;
  processor = nullptr;
  boot_record = nullptr;
  fault_plan.clear();
  RunControl &control = run_control();
  control = RunControl{};
  observer_lists = ObserverLists{};
  serial_console().reset();
  Machine::instance().reset();
}

void Board::boot(const MQX_INITIALIZATION_STRUCT *init) {
  boot_record = init;
  port::host::power_on(&firmware_reset_entry);
  booted = true;
}

void Board::boot(Processor &image_processor) {
  processor = &image_processor;
  // No task runs until the image's kernel starts one, as the host port tells at its power-on.
  const Nanoseconds now = Machine::instance().now();
  for (Observer *o : observer_lists.processor) o->task_switch(now, 0, "");
}

bool Board::ended() const {
  return (processor != nullptr && processor->ended()) || run_control().ended();
}

const Stop &Board::stop() const {
  return run_control().stop;
}

void Board::end_run(StopReason reason, std::string detail) {
  run_control().end(reason, now(), std::move(detail));
}

Nanoseconds Board::now() const {
  return Machine::instance().now();
}

void Board::run_until(Nanoseconds t) {
  if (t <= now()) return;
  run(t, nullptr);
}

bool Board::run_until(const std::function<bool()> &done, Nanoseconds limit) {
  if (done()) return true;
  if (limit > now()) run(limit, &done);
  return done();
}

void Board::at(Nanoseconds t, std::function<void()> action) {
  Machine::instance().schedule(t, std::move(action));
}

void Board::uart_receive(std::uint8_t byte) {
  const Nanoseconds t = Machine::instance().now();
  for (Observer *o : observer_lists.all) o->terminal(t, byte);
  uart1().receive(byte);
}

void Board::keep_history(bool keep) {
  serial_console().keep_bytes(keep);
  leds().keep_changes(keep);
}

const std::vector<ConsoleByte> &Board::console() const {
  return serial_console().bytes();
}

std::string Board::console_text() const {
  const std::vector<ConsoleByte> &bytes = serial_console().bytes();
  std::string text;
  text.reserve(bytes.size());
  for (const ConsoleByte &b : bytes) text.push_back(static_cast<char>(b.byte));
  return text;
}

std::uint32_t Board::kernel_errors() const {
  return run_control().stop.kernel_errors;
}

std::vector<TaskStack> Board::task_stacks() const {
  if (processor != nullptr) return processor->task_stacks();
  std::vector<TaskStack> stacks;
  if (!booted) return stacks;
  std::vector<kernel::LiveTask> tasks(kernel::live_tasks(nullptr, 0));
  tasks.resize(kernel::live_tasks(tasks.data(), tasks.size()));
  for (const kernel::LiveTask &task : tasks) {
    stacks.push_back(TaskStack{task.name != nullptr ? task.name : "", task.stack_size,
                               port::stack_used(*task.context), false});
  }
  return stacks;
}

bool Board::kernel_halted() const {
  const StopReason reason = run_control().stop.reason;
  return reason == StopReason::halt || reason == StopReason::startup_failure;
}

std::uint32_t Board::running_task() const {
  return run_control().task_id;
}

std::string Board::running_task_name() const {
  return run_control().task_name;
}

std::vector<std::string> Board::task_names(const MQX_INITIALIZATION_STRUCT *init) {
  std::vector<std::string> names{kernel::kInitTaskName};
  for (const TASK_TEMPLATE_STRUCT *t = init->TASK_TEMPLATE_LIST; t->TASK_TEMPLATE_INDEX != 0; ++t) {
    names.emplace_back(t->TASK_NAME != nullptr ? t->TASK_NAME : "");
  }
  names.emplace_back(kernel::kIdleTaskName);
  return names;
}

std::uint64_t Board::events_processed() const {
  return Machine::instance().events_processed();
}

void Board::add_observer(Observer *observer) {
  observer_lists.all.push_back(observer);
  if (observer->watches_registers()) observer_lists.registers.push_back(observer);
  if (observer->watches_processor()) observer_lists.processor.push_back(observer);
  if (observer->watches_console_bytes()) observer_lists.console_bytes.push_back(observer);
}

FaultPlan &Board::faults() {
  return fault_plan;
}

}  // namespace potlamp::sim
