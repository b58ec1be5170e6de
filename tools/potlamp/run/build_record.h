// What one build did in a --compare-host run: its console bytes, LED changes and pin changes,
// each with its time and the task that ran; the stimuli as they reached the board; and the close
// calls: stimuli that came within the code time after a read of their input, which the same read
// in a build whose code takes time (the image) may see while this one (the host build) did not,
// and task switches within the code time before a tick (a delay that begins there counts its
// ticks from that tick here, and from the next one in a build whose code takes it past the tick).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace potlamp::tool {

// The inputs that stimuli change and the firmware reads: the button pin (port C's input
// register), the potentiometer (ADC1's result) and the console's receiver (UART1's status).
enum class Input : std::uint8_t { button, pot, terminal };
const char *input_name(Input input);

struct OutputEvent {
  sim::Nanoseconds t_ns;
  std::uint32_t value;  // a byte; led * 2 + lit; port << 6 | pin << 1 | high
  std::uint16_t task;   // index into BuildRecord::tasks
};

struct StimulusEvent {
  sim::Nanoseconds t_ns;
  Input input;
  std::string what;  // "pot 1706 mV (raw 33880)", "button low (bounce)", "terminal XOFF"
};

struct ReadEvent {
  sim::Nanoseconds t_ns;
  Input input;
};

// A stimulus and the read of its input that came so near it that the builds can differ in
// whether the read sees it.
struct CloseCall {
  std::size_t stimulus;
  sim::Nanoseconds read_ns;
};

// A task gave up the core (a delay or a wait began) at `switch_ns`, shortly before the tick at
// `tick_ns`.
struct TickCall {
  sim::Nanoseconds switch_ns;
  sim::Nanoseconds tick_ns;
  std::uint16_t task;  // the task that gave it up
};

struct BuildRecord {
  std::vector<OutputEvent> bytes;
  std::vector<OutputEvent> leds;
  std::vector<OutputEvent> pins;
  std::vector<StimulusEvent> stimuli;
  // The reads of the button pin and the potentiometer, which tasks make at their own times, for
  // the code time they took (the console's receiver is read at every character's poll: not kept).
  std::vector<ReadEvent> reads;
  std::vector<CloseCall> close_calls;
  // The first read of its input within the code time after each stimulus: a close call where the
  // other build's same stimulus came later, past that read (an anchored one: its line ends later
  // in the image, by the image's code time).
  std::vector<CloseCall> reads_after;
  std::vector<TickCall> tick_calls;
  std::vector<std::string> tasks{""};  // by first appearance; 0: no task
};

class BuildRecorder final : public sim::Observer {
 public:
  // A stimulus that comes at most `code_ns` after a read of its input is a close call, and so is
  // a read of the potentiometer less than one conversion after a stimulus to it: the converter
  // samples its input at the end of each conversion, on a grid that the firmware's code time
  // shifts too.
  BuildRecorder(BuildRecord &record, sim::Nanoseconds code_ns);

  void console_byte(sim::Nanoseconds t, std::uint8_t byte) override;
  void led(sim::Nanoseconds t, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) override;
  void pot(sim::Nanoseconds t, std::uint32_t mv, std::uint16_t raw) override;
  void button(sim::Nanoseconds t, sim::PinDrive drive, sim::ButtonCause cause) override;
  void terminal(sim::Nanoseconds t, std::uint8_t byte) override;
  void task_switch(sim::Nanoseconds t, std::uint32_t id, const char *name) override;
  void interrupt(sim::Nanoseconds t, unsigned exception, bool active) override;
  bool watches_processor() const override { return true; }
  void register_read(sim::Nanoseconds t, std::uint32_t address, unsigned bytes) override;
  bool watches_registers() const override { return true; }

 private:
  void stimulus(sim::Nanoseconds t, Input input, std::string what);

  BuildRecord &record_;
  sim::Nanoseconds code_ns_;
  std::uint16_t task_ = 0;
  sim::Nanoseconds last_switch_ = ~sim::Nanoseconds{0};  // none yet
  std::uint16_t switched_from_ = 0;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr sim::Nanoseconds kNever = ~sim::Nanoseconds{0};
  // By Input: the latest read, the latest stimulus, and whether that one has its close call.
  sim::Nanoseconds last_read_[3] = {kNever, kNever, kNever};
  std::size_t last_stimulus_[3] = {kNone, kNone, kNone};
  bool called_[3] = {};
  bool followed_[3] = {};  // the latest stimulus has had its first read
};

}  // namespace potlamp::tool
