#include "outputs/vcd_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bsp/twrk64f120m/board_facts.h"
#include "cpu/cortex_m4_registers.h"
#include "outputs/time_digits.h"
#include "sim/k64/uart_model.h"

namespace potlamp::tool {
namespace {

using sim::Nanoseconds;

constexpr Nanoseconds kMarker = sim::kMicrosecond;

constexpr unsigned kSysTickException = cortex_m4::EXC_SYSTICK;
constexpr unsigned kFrameBits = 10;     // 8N1: start, eight data bits (LSB first), stop
constexpr std::uint32_t kFloating = 2;  // a pin's value while nothing drives it: 'z'

std::uint32_t pin_value(sim::PinState state) {
  return state == sim::PinState::floating ? kFloating : state == sim::PinState::high ? 1 : 0;
}

// A one-bit signal's value as the file writes it.
char level_char(std::uint32_t value) {
  return value == kFloating ? 'z' : value != 0 ? '1' : '0';
}

// "PTE6" for pin 6 of port E.
std::string pin_name(board::Pin pin) {
  return std::string("PT") + static_cast<char>('A' + pin.port) + std::to_string(pin.pin);
}

// The fixed signals' names, in the order of the signal numbers (vcd_writer.h).
std::vector<std::string> fixed_names() {
  std::vector<std::string> names;
  for (unsigned led = 0; led < board::kLedCount; ++led) {
    names.push_back(pin_name(board::kLedPins[led]) + "_" + sim::led_name(static_cast<sim::Led>(led)));
  }
  names.push_back(pin_name(board::kButtonPin) + "_button");
  names.push_back(pin_name(board::kConsoleTxPin) + "_UART1_TX");
  names.push_back("console_byte");
  names.push_back(std::string("PORT") + static_cast<char>('A' + board::kButtonPin.port) + "_irq");
  names.push_back("SysTick");
  names.push_back("task");
  return names;
}

bool is_led_pin(unsigned port, unsigned pin, unsigned *led) {
  for (unsigned i = 0; i < board::kLedCount; ++i) {
    if (board::kLedPins[i].port == port && board::kLedPins[i].pin == pin) {
      *led = i;
      return true;
    }
  }
  return false;
}

// Short identifiers from the printable characters: "!" .. "~", then two characters.
std::string identifier(unsigned n) {
  constexpr unsigned kChars = '~' - '!' + 1;
  std::string id;
  do {
    id += static_cast<char>('!' + n % kChars);
    n /= kChars;
  } while (n > 0);
  return id;
}

// A task name as one VCD word.
std::string word(std::string name) {
  for (char &c : name) {
    if (c == ' ' || c == '\t' || c == '$') c = '_';
  }
  return name.empty() ? "unnamed" : name;
}

// Appends decimal digits; `at` has room for 20.
char *put_decimal(char *at, std::uint64_t value) {
  return std::to_chars(at, at + 20, value).ptr;
}

}  // namespace

// A console character is reported when it ends, and its frame is drawn back from there: what
// lies further back than one frame of the current settings can no longer be preceded by a later
// report. One time unit more keeps the order of a folded change (see flush_before) and the frame
// edges drawn at its time the same as with any longer hold-back.
Nanoseconds VcdWriter::flush_point(Nanoseconds t) const {
  const Nanoseconds hold_back = character_time() + unit_;
  return t > hold_back ? t - hold_back : 0;
}

unsigned VcdWriter::add_signal(std::uint32_t initial) {
  const unsigned signal = static_cast<unsigned>(signals_.size());
  ids_.push_back(identifier(signal));
  initial_.push_back(initial);
  SignalState state{initial};
  const std::string &id = ids_.back();
  state.fixed_line = signal != kTaskName && id.size() + 2 <= sizeof state.lines.text[0];
  if (state.fixed_line) {
    state.lines.size = static_cast<std::uint8_t>(id.size() + 2);
    for (std::uint32_t value = 0; value < 3; ++value) {
      state.lines.text[value][0] = level_char(value);
      std::memcpy(state.lines.text[value] + 1, id.data(), id.size());
      state.lines.text[value][id.size() + 1] = '\n';
    }
  }
  signals_.push_back(state);
  return signal;
}

void VcdWriter::start(OutputFile &out, const sim::Board &board, Nanoseconds unit,
                      const std::vector<std::string> &task_names, bool task_name_string) {
  out_ = &out;
  uart_ = &sim::uart1();
  unit_ = unit;
  task_name_string_ = task_name_string;
  for (const potlamp::board::Pin &led : potlamp::board::kLedPins)
    add_signal(pin_value(board.pin_state(led.port, led.pin)));
  add_signal(pin_value(board.pin_state(potlamp::board::kButtonPin.port, potlamp::board::kButtonPin.pin)));
  add_signal(1);  // TX idles high
  for (unsigned s = kByte; s < kFixed; ++s) add_signal(0);
  for (const std::string &name : task_names) {
    if (!task_number_.try_emplace(word(name), static_cast<unsigned>(task_names_.size() + 1)).second) continue;
    task_names_.push_back(word(name));
    add_signal(0);
  }
  task_lines_ = static_cast<unsigned>(task_names_.size());
  number_bits_ = static_cast<unsigned>(std::bit_width(task_lines_));
  for (unsigned b = 0; b < number_bits_; ++b) add_signal(0);

  std::string header = "$comment potlamp: the firmware on the simulated TWR-K64F120M $end\n";
  header += std::string("$timescale ") + (unit_ == 1 ? "1ns" : "1us") + " $end\n";
  header += "$scope module board $end\n";
  const std::vector<std::string> names = fixed_names();
  for (unsigned s = 0; s < kFixed; ++s) {
    if (s == kTaskName && !task_name_string_) continue;
    header += std::string("$var ") + (s == kTaskName ? "string" : "wire") + " 1 " + identifier(s) + " " +
              names[s] + " $end\n";
  }
  header += "$scope module tasks $end\n";
  for (unsigned i = 0; i < task_lines_; ++i) {
    header += "$var wire 1 " + identifier(kFixed + i) + " " + task_names_[i] + " $end\n";
  }
  if (number_bits_ > 0) {
    header += "$comment task_number: 0 none";
    for (unsigned i = 0; i < task_lines_; ++i) header += ", " + std::to_string(i + 1) + " " + task_names_[i];
    header += " $end\n";
  }
  for (unsigned b = 0; b < number_bits_; ++b) {
    header += "$var wire 1 " + identifier(kFixed + task_lines_ + b) + " task_number_bit" + std::to_string(b) +
              " $end\n";
  }
  header += "$upscope $end\n$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (unsigned s = 0; s < initial_.size(); ++s) {
    if (s != kTaskName || task_name_string_) header += value_text(s, initial_[s]);
  }
  header += "$end\n";
  out_->write(header);
  // Written first, as soon as the file is emptied: a run killed outright still leaves a file
  // that readers take.
  out_->hand_over();
  open_block();
}

std::string VcdWriter::value_text(unsigned signal, std::uint32_t value) const {
  std::string text;
  append_value(&text, signal, value);
  return text;
}

void VcdWriter::append_value(std::string *text, unsigned signal, std::uint32_t value) const {
  if (signal == kTaskName) {
    *text += 's';
    *text += value == 0 ? std::string_view("none") : std::string_view(task_names_[value - 1]);
    *text += ' ';
  } else {
    *text += level_char(value);
  }
  *text += ids_[signal];
  *text += '\n';
}

void VcdWriter::change(Nanoseconds t, unsigned signal, std::uint32_t value) {
  if (signal == kTaskName && !task_name_string_) return;
  queue(t, signal, value);
}

// Nearly every change comes after all that wait (the frame edges of a character and the folded
// entries are the exceptions, and only a few changes are queued after them), so the queue is a
// sorted array: that case is an append, the others an insertion step from the end. A change goes
// after those queued before it at the same time.
// (The entry is stored field by field where it goes: a whole one built before and copied
// would be read back wide from narrow stores just made, which stalls the processor.) Not a
// queue_all() of one: that costs the VCD thread, the slowest of a run's threads, 1% more.
void VcdWriter::queue(Nanoseconds t, unsigned signal, std::uint32_t value) {
  std::size_t at = pending_.size();
  pending_.emplace_back();
  while (at > next_ && pending_[at - 1].t > t) {
    pending_[at] = pending_[at - 1];
    --at;
  }
  Change &c = pending_[at];
  c.t = t;
  c.signal = signal;
  c.value = value;
}

// As `count` queue() calls at `t`, in their order.
void VcdWriter::queue_all(Nanoseconds t, const SignalValue *changes, std::size_t count) {
  std::size_t at = pending_.size();
  pending_.resize(at + count);
  while (at > next_ && pending_[at - 1].t > t) {
    pending_[at - 1 + count] = pending_[at - 1];
    --at;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Change &c = pending_[at + i];
    c.t = t;
    c.signal = changes[i].signal;
    c.value = changes[i].value;
  }
}

// A change of a signal in the time unit of its last drawn one is drawn a unit later, so that a
// pulse shorter than a unit still shows. All such changes of one unit fold into one deferred
// entry that carries their net value: a burst of N edges costs N steps, and is drawn at most a
// unit late.
// One loop for each timescale: the unit is a constant in it.
void VcdWriter::write_due(Nanoseconds t) {
  if (unit_ == 1) {
    write_due_in<1>(t);
  } else {
    write_due_in<sim::kMicrosecond>(t);
  }
}

template <sim::Nanoseconds kUnit>
void VcdWriter::write_due_in(Nanoseconds t) {
  // Writing leaves the queue alone, so it is read through local copies; only queueing a
  // deferred entry changes it.
  const Change *entries = pending_.data();
  std::size_t size = pending_.size();
  std::size_t next = next_;
  while (next < size && entries[next].t < t) {
    const Change c = entries[next++];
    SignalState &s = signals_[c.signal];
    const Nanoseconds unit = c.t / kUnit;
    if (c.value == kDeferred) {
      s.deferred_pending = false;
      write(unit, s, s.deferred_value);
    } else if (s.deferred_pending) {
      s.deferred_value = c.value;  // it comes before the deferred entry's time: it joins it
    } else if (unit < s.free_from) {
      s.deferred_pending = true;
      s.deferred_value = c.value;
      next_ = next;
      queue(s.free_from * kUnit, c.signal, kDeferred);
      entries = pending_.data();
      size = pending_.size();
    } else {
      write(unit, s, c.value);
    }
  }
  next_ = next;
  // Drop what was written once it is most of the array.
  if (next_ == size) {
    pending_.clear();
    next_ = 0;
  } else if (next_ >= 256 && next_ * 2 >= size) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

void VcdWriter::write(Nanoseconds t, SignalState &s, std::uint32_t value) {
  if (s.value == value) return;
  s.value = value;
  s.free_from = t + 1;
  if (t != written_t_) put_stamp(t);  // "#0" is in the header
  written_t_ = t;
  // A one-bit line is a fixed copy; the task name string takes text_.
  if (s.fixed_line) {
    std::memcpy(block_ + used_, s.lines.text[value], sizeof s.lines.text[0]);
    used_ += s.lines.size;
    if (used_ >= kBlock) hand_over();
    return;
  }
  text_.clear();
  append_value(&text_, static_cast<unsigned>(&s - signals_.data()), value);
  put_text(text_);
}

// Most stamps share their leading digits with the last one, so only the last eight are
// formatted, two at a time, behind the kept prefix (copied whole; it was stored long before).
void VcdWriter::put_stamp(Nanoseconds t) {
  char *out = block_ + used_;
  const std::uint64_t high = t / kEightDigitSpan;
  if (high == 0) {  // the first 100 s in microseconds: short, written whole
    *out = '#';
    char *end = put_decimal(out + 1, t);
    *end++ = '\n';
    used_ = static_cast<std::size_t>(end - block_);
    return;
  }
  if (high != stamp_high_) {
    stamp_prefix_[0] = '#';
    stamp_prefix_size_ =
        static_cast<std::size_t>(put_decimal(stamp_prefix_.data() + 1, high) - stamp_prefix_.data());
    stamp_high_ = high;
  }
  std::memcpy(out, stamp_prefix_.data(), stamp_prefix_.size());
  out += stamp_prefix_size_;
  put_eight_digits(out, static_cast<std::uint32_t>(t % kEightDigitSpan));
  out[8] = '\n';
  used_ += stamp_prefix_size_ + 9;
}

// A line of any length; the fixed room beyond kBlock is not counted on.
void VcdWriter::put_text(std::string_view line) {
  if (line.size() > kBlock + kRoom - used_) hand_over();
  if (line.size() > kBlock + kRoom) {
    close_block();
    out_->write(line);
    open_block();
    return;
  }
  std::memcpy(block_ + used_, line.data(), line.size());
  used_ += line.size();
  if (used_ >= kBlock) hand_over();
}

void VcdWriter::open_block() {
  block_ = out_->line_room(kBlock + kRoom);
  if (block_ == nullptr) block_ = own_.get();
  used_ = 0;
}

// (Nothing else is written to the file while a block is open: its room starts where the file's
// buffer ends.)
void VcdWriter::close_block() {
  if (block_ == own_.get()) {
    out_->write(std::string_view(own_.get(), used_));
  } else {
    out_->wrote(used_);
  }
  used_ = 0;
}

void VcdWriter::console_byte(Nanoseconds t, std::uint8_t byte) {
  flush_before(flush_point(t));
  const Nanoseconds frame = character_time();
  const Nanoseconds start = t > frame ? t - frame : 0;
  for (unsigned bit = 0; bit < kFrameBits; ++bit) {
    const std::uint32_t level = bit == 0 ? 0 : bit == kFrameBits - 1 ? 1 : (byte >> (bit - 1)) & 1u;
    // A frame that the firmware slowed down while it was on the line reaches back further than
    // the hold-back: what falls before the written part is drawn where that part ends.
    change(std::max(start + frame * bit / kFrameBits, flushed_to_), kTx, level);
  }
  change(t, kByte, 1);
  change(t + kMarker, kByte, 0);
}

void VcdWriter::pin_state(Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) {
  flush_before(flush_point(t));
  unsigned led = 0;
  if (is_led_pin(port, pin, &led)) {
    change(t, kGreen + led, pin_value(state));
  } else if (port == board::kButtonPin.port && pin == board::kButtonPin.pin) {
    change(t, kButton, pin_value(state));
  }
}

void VcdWriter::interrupt(Nanoseconds t, unsigned exception, bool active) {
  flush_before(flush_point(t));
  if (exception == board::kButtonVector) change(t, kPortCIrq, active);
  if (exception == kSysTickException) change(t, kSysTick, active);
}

// Names come from the task templates and live as long as the program, so the number is looked up
// by where the name is (and checked against what it says) before it is looked up by name.
unsigned VcdWriter::task_number(const char *name) {
  for (const SeenName &seen : seen_names_) {
    if (seen.where == name && std::strcmp(seen.text.c_str(), name) == 0) return seen.number;
  }
  // A task that is not in the header's list still shows by name in the task string.
  const std::string task = word(name);
  auto [it, added] = task_number_.try_emplace(task, static_cast<unsigned>(task_names_.size() + 1));
  if (added) task_names_.push_back(task);
  if (seen_names_.size() < kSeenNames) seen_names_.push_back(SeenName{name, name, it->second});
  return it->second;
}

void VcdWriter::task_switch(Nanoseconds t, std::uint32_t task_id, const char *name) {
  flush_before(flush_point(t));
  const unsigned number = task_id != 0 ? task_number(name == nullptr ? "" : name) : 0;
  if (number == running_) return;
  // The changes of a switch are queued together: one search for their place.
  std::array<SignalValue, 3 + kMaxNumberBits> changes;
  std::size_t count = 0;
  if (running_ != 0 && running_ <= task_lines_) changes[count++] = {kFixed + running_ - 1, 0};
  if (number != 0 && number <= task_lines_) changes[count++] = {kFixed + number - 1, 1};
  if (task_name_string_) changes[count++] = {kTaskName, number};
  // A task beyond the header's list counts as none in the number wires.
  const unsigned shown = number <= task_lines_ ? number : 0;
  for (unsigned b = 0; b < number_bits_; ++b)
    changes[count++] = {kFixed + task_lines_ + b, (shown >> b) & 1u};
  queue_all(t, changes.data(), count);
  running_ = number;
}

// Everything up to the end is drawn, and nothing after it: not what happened later (such as the
// fall of the marker of a character that ended at the end), nor the second edge of a pulse that
// the folding of a crowded unit would draw past the end. The last time stamp is the end.
void VcdWriter::finish(Nanoseconds end) {
  if (out_ == nullptr) return;
  flush_before(end + 1);
  if (units(end) > written_t_) put_stamp(units(end));
  close_block();
  out_ = nullptr;
}

}  // namespace potlamp::tool
