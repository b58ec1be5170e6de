// The --vcd file: a Value Change Dump of the board's pins for GTKWave and PulseView, with a
// timescale of 1 us (PulseView reads it at 1 MHz without resampling) or 1 ns. Signals: the LED
// pins PTE6..PTE9 and the button pin PTC6 ('z' while nothing drives or pulls them), the
// console's UART1 TX line PTC4 (the 8N1 frames rebuilt from each character's end time and
// length; PulseView's UART decoder reads it at 115200 baud) with a 1 us marker as each character
// completes, the port C interrupt and SysTick as "handler running", one line per task, named
// after it, that is high while the task runs, and the running task's number (the tasks in the
// header's order from 1, 0 for none) as one wire a bit. With task names on, the running task's
// name as a string too (GTKWave shows it; sigrok warns at each change of it).
//
// Every value is one bit wide (or a string): PulseView's reader (libsigrok 0.5) stops at the
// first multi-bit value. Handlers and task switches take no virtual time, so a pulse can begin
// and end at the same instant; such a change is drawn one time unit later, so that every pulse
// stays visible.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bsp.h"
#include "outputs/output_file.h"
#include "sim/board/board.h"
#include "sim/k64/uart_model.h"

namespace potlamp::tool {

class VcdWriter : public sim::Observer {
 public:
  VcdWriter() = default;
  VcdWriter(const VcdWriter &) = delete;
  VcdWriter &operator=(const VcdWriter &) = delete;

  // Writes the header to `out`: every signal, a line for each task in `task_names` (the tasks
  // that can run, Board::task_names()), and the levels at reset, taken from the board after
  // reset and before the run. The changes follow as the run makes them.
  // `unit` is the timescale: sim::kMicrosecond or 1 (ns).
  // With `task_name_string`, the running task's name as a string variable as well.
  void start(OutputFile &out, const sim::Board &board, sim::Nanoseconds unit,
             const std::vector<std::string> &task_names, bool task_name_string = false);
  // Writes the changes still held back and the run's last time; the file is then whole.
  void finish(sim::Nanoseconds end);
  // Told its reports on a thread of its own (ObserverRelay), the writer takes the console's
  // character time from `*time`, kept in step with the reports, not from the UART as it is now.
  void follow_character_time(const sim::Nanoseconds *time) { relayed_character_time_ = time; }

  void console_byte(sim::Nanoseconds t, std::uint8_t byte) override;
  void pin_state(sim::Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) override;
  bool watches_processor() const override { return true; }
  void interrupt(sim::Nanoseconds t, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t, std::uint32_t task_id, const char *name) override;

 private:
  // The fixed signals; task lines follow them, one per task in the order they first run.
  enum Signal : unsigned {
    kGreen,
    kOrange,
    kRed,
    kBlue,
    kButton,
    kTx,
    kByte,
    kPortCIrq,
    kSysTick,
    kTaskName,
    kFixed
  };

  struct Change {
    sim::Nanoseconds t;
    std::uint32_t signal;
    std::uint32_t value;  // a level (kFloating: 'z'); for the task name, the task's number (0: none)
  };
  // The value of a deferred entry: it stands for its signal's deferred_value, the net of a
  // crowded unit.
  static constexpr std::uint32_t kDeferred = ~std::uint32_t{0};

  // The hold-back: a console character is reported when it ends, and its frame is drawn back
  // from there, so a change is queued and written only once no later report can precede it
  // (flush_point(), one frame back). flush_before() writes what is due, in time order, folding
  // the changes that crowd into one time unit.
  void change(sim::Nanoseconds t, unsigned signal, std::uint32_t value);
  void queue(sim::Nanoseconds t, unsigned signal, std::uint32_t value);
  struct SignalValue {
    std::uint32_t signal;
    std::uint32_t value;
  };
  void queue_all(sim::Nanoseconds t, const SignalValue *changes, std::size_t count);
  sim::Nanoseconds flush_point(sim::Nanoseconds t) const;
  // Every report calls it, and most find nothing due: that check is inline.
  void flush_before(sim::Nanoseconds t) {
    if (t > flushed_to_) flushed_to_ = t;
    if (next_ < pending_.size() && pending_[next_].t < t) write_due(t);
  }
  void write_due(sim::Nanoseconds t);
  template <sim::Nanoseconds kUnit>
  void write_due_in(sim::Nanoseconds t);
  // A time in units of the timescale (1 ns or 1 us: a constant division).
  sim::Nanoseconds units(sim::Nanoseconds t) const { return unit_ == 1 ? t : t / sim::kMicrosecond; }
  struct SignalState;
  // Writes `value` of `s` at `t` (in units) unless it is already the signal's value.
  void write(sim::Nanoseconds t, SignalState &s, std::uint32_t value);
  void put_stamp(sim::Nanoseconds t);
  void put_text(std::string_view line);
  void open_block();
  void close_block();
  void hand_over() {
    close_block();
    open_block();
  }
  std::string value_text(unsigned signal, std::uint32_t value) const;
  void append_value(std::string *text, unsigned signal, std::uint32_t value) const;
  unsigned add_signal(std::uint32_t initial);
  unsigned task_number(const char *name);

  OutputFile *out_ = nullptr;
  const sim::UartModel *uart_ = nullptr;  // the console's: its frame sets the hold-back
  const sim::Nanoseconds *relayed_character_time_ = nullptr;
  sim::Nanoseconds character_time() const {
    return relayed_character_time_ != nullptr ? *relayed_character_time_ : uart_->character_time();
  }
  std::vector<Change>
      pending_;  // in time order, equal times in the order queued; those before next_ are written
  std::size_t next_ = 0;
  sim::Nanoseconds flushed_to_ = 0;  // every change before this time is written
  std::string text_;                 // reused for each change written
  // The changes are formatted straight into the file's buffer, in room for a block of lines at
  // a time (OutputFile::line_room), and handed over with wrote(): no copy, no call per line.
  // When the file gives no room (it has failed, or its buffer is smaller), they go to own_ and
  // through write().
  static constexpr std::size_t kBlock = 1 << 16;
  static constexpr std::size_t kRoom = 64;  // beyond kBlock: a time stamp and a one-bit line fit
  std::unique_ptr<char[]> own_{new char[kBlock + kRoom]};
  char *block_ = nullptr;
  std::size_t used_ = 0;
  // A time stamp is "#", the digits above the last eight (kept as text while they stay the
  // same: for 100 s in microseconds, 0.1 s in nanoseconds), the last eight, and "\n".
  std::array<char, 24> stamp_prefix_{};  // "#" and the digits of stamp_high_
  std::size_t stamp_prefix_size_ = 0;
  std::uint64_t stamp_high_ = 0;  // the time in units / 10^8 that the prefix shows (0: none)
  // A one-bit signal's line for each level (0, 1, z), ready to copy: 16 bytes, of which `size`.
  struct LevelLines {
    char text[3][16];
    std::uint8_t size;
  };
  // Per signal: the value last written and when, and the changes that fall in a unit it was
  // already drawn in: their net value, drawn one unit later by a single deferred entry.
  struct SignalState {
    std::uint32_t value;
    std::uint32_t deferred_value = 0;
    // The first unit in which a change is drawn where it happens: the one after the unit of
    // the last one written (0 before any).
    sim::Nanoseconds free_from = 0;
    bool deferred_pending = false;
    bool fixed_line = false;  // a one-bit signal: its lines are in `lines`
    LevelLines lines{};
  };
  std::vector<SignalState> signals_;
  // Per signal: its identifier and the value at time 0.
  std::vector<std::string> ids_;
  std::vector<std::uint32_t> initial_;
  sim::Nanoseconds unit_ = sim::kMicrosecond;
  sim::Nanoseconds written_t_ = 0;               // in units
  std::map<std::string, unsigned> task_number_;  // task name -> number (1..), its line is kFixed + number - 1
  std::vector<std::string> task_names_;          // by number - 1
  unsigned task_lines_ = 0;                      // tasks numbered up to this have a line in the header
  unsigned number_bits_ = 0;                     // wires of the running task's number, after the task lines
  static constexpr unsigned kMaxNumberBits = 32;  // the bits of task_lines_
  struct SeenName {
    const char *where;
    std::string text;  // what it said then
    unsigned number;
  };
  static constexpr std::size_t kSeenNames = 64;
  std::vector<SeenName> seen_names_;
  bool task_name_string_ = false;
  unsigned running_ = 0;  // number of the running task, 0: none
};

}  // namespace potlamp::tool
