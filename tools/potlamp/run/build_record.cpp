/*
 * Turns the board's observer callbacks into a BuildRecord. Outputs are stored with the current
 * task's index, which task_switch() keeps up to date. Stimuli go through stimulus() and reads
 * through register_read(); the two share small arrays indexed by Input, so that each can look back
 * at the other's latest event and note the pairs that lie close in time. The recorder writes
 * through a reference, so the record must outlive it.
 */
#include "run/build_record.h"

#include <cstdio>

#include "bsp/twrk64f120m/board_facts.h"
#include "cpu/cortex_m4_registers.h"
#include "k64/registers.h"
#include "sim/k64/adc_model.h"

namespace potlamp::tool {
namespace {

constexpr std::uint32_t kButtonInput = k64::GPIO_BASE[board::kButtonPin.port] + k64::GPIO_PDIR;
constexpr std::uint32_t kPotResult = k64::ADC1_BASE + k64::ADC_RA;
constexpr std::uint32_t kConsoleStatus = board::kConsoleUartBase + k64::UART_S1;

}  // namespace

const char *input_name(Input input) {
  switch (input) {
    case Input::button:
      return "the button pin";
    case Input::pot:
      return "the potentiometer";
    case Input::terminal:
      return "the console's receiver";
  }
  return "";
}

BuildRecorder::BuildRecorder(BuildRecord &record, sim::Nanoseconds code_ns)
    : record_(record), code_ns_(code_ns) {}

void BuildRecorder::console_byte(sim::Nanoseconds t, std::uint8_t byte) {
  record_.bytes.push_back({t, byte, task_});
}

void BuildRecorder::led(sim::Nanoseconds t, sim::Led led, bool lit) {
  record_.leds.push_back({t, static_cast<std::uint32_t>(led) * 2 + (lit ? 1u : 0u), task_});
}

void BuildRecorder::pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) {
  // Port 2, pin 6, high packs to 128 + 12 + 1 = 141.
  record_.pins.push_back({t, port << 6 | pin << 1 | (high ? 1u : 0u), task_});
}

void BuildRecorder::pot(sim::Nanoseconds t, std::uint32_t mv, std::uint16_t raw) {
  stimulus(t, Input::pot, "pot " + std::to_string(mv) + " mV (raw " + std::to_string(raw) + ")");
}

void BuildRecorder::button(sim::Nanoseconds t, sim::PinDrive drive, sim::ButtonCause cause) {
  stimulus(t, Input::button,
           std::string("button ") + sim::pin_drive_name(drive) + " (" + sim::button_cause_name(cause) + ")");
}

void BuildRecorder::terminal(sim::Nanoseconds t, std::uint8_t byte) {
  char text[32];
  if (byte == 0x13 || byte == 0x11) {
    std::snprintf(text, sizeof text, "terminal %s", byte == 0x13 ? "XOFF" : "XON");
  } else {
    std::snprintf(text, sizeof text, "terminal byte 0x%02x", byte);
  }
  stimulus(t, Input::terminal, text);
}

void BuildRecorder::task_switch(sim::Nanoseconds t, std::uint32_t, const char *name) {
  const std::string_view task = name != nullptr ? name : "";
  // A switch to a task of the same name is no change: it must not move last_switch_, which
  // interrupt() measures from. A null name counts as "", which is entry 0.
  if (record_.tasks[task_] == task) return;
  last_switch_ = t;
  switched_from_ = task_;
  for (std::size_t i = 0; i < record_.tasks.size(); ++i) {
    if (record_.tasks[i] == task) {
      task_ = static_cast<std::uint16_t>(i);
      return;
    }
  }
  record_.tasks.emplace_back(task);
  task_ = static_cast<std::uint16_t>(record_.tasks.size() - 1);
}

void BuildRecorder::interrupt(sim::Nanoseconds t, unsigned exception, bool active) {
  if (!active || exception != cortex_m4::EXC_SYSTICK) return;
  // Strictly before: a switch at the very time of the tick is not counted.
  if (last_switch_ < t && t - last_switch_ <= code_ns_)
    record_.tick_calls.push_back({last_switch_, t, switched_from_});
}

void BuildRecorder::register_read(sim::Nanoseconds t, std::uint32_t address, unsigned) {
  Input input;
  if (address == kButtonInput) {
    input = Input::button;
  } else if (address == kPotResult) {
    input = Input::pot;
  } else if (address == kConsoleStatus) {
    input = Input::terminal;
  } else {
    return;
  }
  if (input != Input::terminal) record_.reads.push_back({t, input});
  const unsigned i = static_cast<unsigned>(input);
  last_read_[i] = t;
  const std::size_t last = last_stimulus_[i];
  // The first read after a stimulus settles followed_ even when it comes too late to be kept, so a
  // later read is not taken for the first.
  if (last != kNone && !followed_[i]) {
    followed_[i] = true;
    if (t - record_.stimuli[last].t_ns <= code_ns_) record_.reads_after.push_back({last, t});
  }
  // called_ holds a stimulus to one close call: a read just before it, found in stimulus(), rules
  // out another one here.
  if (input != Input::pot || last == kNone || called_[i]) return;
  if (t - record_.stimuli[last].t_ns < sim::adc1_model().conversion_time(false)) {
    called_[i] = true;
    record_.close_calls.push_back({last, t});
  }
}

void BuildRecorder::stimulus(sim::Nanoseconds t, Input input, std::string what) {
  record_.stimuli.push_back({t, input, std::move(what)});
  const unsigned i = static_cast<unsigned>(input);
  last_stimulus_[i] = record_.stimuli.size() - 1;
  followed_[i] = false;
  // The kNever test is needed: t minus kNever comes to t + 1, so a stimulus soon after reset would
  // seem to follow a read that never took place.
  called_[i] = last_read_[i] != kNever && t - last_read_[i] <= code_ns_;
  if (called_[i]) record_.close_calls.push_back({last_stimulus_[i], last_read_[i]});
}

}  // namespace potlamp::tool
