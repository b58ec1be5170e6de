#include "vcd_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bsp/twrk64f120m/board_facts.h"
#include "cpu/cortex_m4_registers.h"
#include "sim/uart_model.h"

namespace potlamp::tool {
namespace {

using sim::Nanoseconds;

constexpr Nanoseconds kMarker = sim::kMicrosecond;

constexpr unsigned kSysTickException = cortex_m4::EXC_SYSTICK;
constexpr unsigned kFrameBits = 10;  // 8N1: start, eight data bits (LSB first), stop
constexpr std::uint32_t kFloating = 2;  // a pin's value while nothing drives it: 'z'

std::uint32_t pin_value(sim::PinState state) {
  return state == sim::PinState::floating ? kFloating : state == sim::PinState::high ? 1 : 0;
}

// A one-bit signal's value as the file writes it.
char level_char(std::uint32_t value) { return value == kFloating ? 'z' : value != 0 ? '1' : '0'; }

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
char *put_decimal(char *at, std::uint64_t value) { return std::to_chars(at, at + 20, value).ptr; }

}  // namespace

// A console character is reported when it ends, and its frame is drawn back from there: what
// lies further back than one frame of the current settings can no longer be preceded by a later
// report. One time unit more keeps the order of a folded change (see flush_before) and the frame
// edges drawn at its time the same as with any longer hold-back.
Nanoseconds VcdWriter::flush_point(Nanoseconds t) const {
  const Nanoseconds hold_back = sim::uart1().character_time() + unit_;
  return t > hold_back ? t - hold_back : 0;
}

unsigned VcdWriter::add_signal(std::uint32_t initial) {
  ids_.push_back(identifier(static_cast<unsigned>(initial_.size())));
  initial_.push_back(initial);
  value_.push_back(initial);
  drawn_at_.push_back(0);
  drawn_.push_back(false);
  deferred_pending_.push_back(false);
  deferred_value_.push_back(0);
  return static_cast<unsigned>(initial_.size() - 1);
}

void VcdWriter::start(OutputFile &out, const sim::Board &board, Nanoseconds unit,
                      const std::vector<std::string> &task_names, bool task_name_string) {
  out_ = &out;
  unit_ = unit;
  task_name_string_ = task_name_string;
  for (const potlamp::board::Pin &led : potlamp::board::kLedPins) add_signal(pin_value(board.pin_state(led.port, led.pin)));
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
  // On disk before the run: a run killed outright still leaves a file that readers take.
  out_->flush();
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
  queue(Change{t, seq_++, signal, value});
}

// Nearly every change comes after all that wait (the frame edges of a character and the folded
// entries are the exceptions), so the queue is a sorted array: that case is an append.
void VcdWriter::queue(const Change &c) {
  if (next_ == pending_.size() || pending_.back() < c) {
    pending_.push_back(c);
    return;
  }
  pending_.insert(std::upper_bound(pending_.begin() + static_cast<std::ptrdiff_t>(next_), pending_.end(), c), c);
}

// A change of a signal in the time unit of its last drawn one is drawn a unit later, so that a
// pulse shorter than a unit still shows. All such changes of one unit fold into one deferred
// entry that carries their net value: a burst of N edges costs N steps, and is drawn at most a
// unit late.
void VcdWriter::flush_before(Nanoseconds t) {
  if (t > flushed_to_) flushed_to_ = t;
  while (next_ < pending_.size() && pending_[next_].t < t) {
    Change c = pending_[next_++];
    const unsigned s = c.signal;
    if (c.deferred) {
      c.value = deferred_value_[s];
      deferred_pending_[s] = false;
      write(c);
    } else if (deferred_pending_[s]) {
      deferred_value_[s] = c.value;  // it comes before the deferred entry's time: it joins it
    } else if (drawn_[s] && c.t / unit_ <= drawn_at_[s]) {
      deferred_pending_[s] = true;
      deferred_value_[s] = c.value;
      queue(Change{(drawn_at_[s] + 1) * unit_, seq_++, s, 0, true});
    } else {
      write(c);
    }
  }
  // Drop what was written once it is most of the array.
  if (next_ == pending_.size()) {
    pending_.clear();
    next_ = 0;
  } else if (next_ >= 256 && next_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

void VcdWriter::write(const Change &c) {
  if (value_[c.signal] == c.value) return;
  value_[c.signal] = c.value;
  drawn_[c.signal] = true;
  const Nanoseconds t = c.t / unit_;
  drawn_at_[c.signal] = t;
  // A time stamp and a one-bit value fit a fixed buffer; the task name string takes text_.
  char line[64];
  char *at = line;
  if (t != written_t_) {  // "#0" is in the header
    *at++ = '#';
    at = put_decimal(at, t);
    *at++ = '\n';
  }
  written_t_ = t;
  const std::string &id = ids_[c.signal];
  if (c.signal != kTaskName && id.size() <= 8) {
    *at++ = level_char(c.value);
    std::memcpy(at, id.data(), id.size());
    at += id.size();
    *at++ = '\n';
    out_->write(std::string_view(line, static_cast<std::size_t>(at - line)));
    return;
  }
  text_.assign(line, at);
  append_value(&text_, c.signal, c.value);
  out_->write(text_);
}

void VcdWriter::console_byte(Nanoseconds t, std::uint8_t byte) {
  flush_before(flush_point(t));
  const Nanoseconds frame = sim::uart1().character_time();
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
    if (seen.where == name && seen.text == name) return seen.number;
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
  if (running_ != 0 && running_ <= task_lines_) change(t, kFixed + running_ - 1, 0);
  if (number != 0 && number <= task_lines_) change(t, kFixed + number - 1, 1);
  change(t, kTaskName, number);
  // A task beyond the header's list counts as none in the number wires.
  const unsigned shown = number <= task_lines_ ? number : 0;
  for (unsigned b = 0; b < number_bits_; ++b) change(t, kFixed + task_lines_ + b, (shown >> b) & 1u);
  running_ = number;
}

// Everything up to the end is drawn, and nothing after it: not what happened later (such as the
// fall of the marker of a character that ended at the end), nor the second edge of a pulse that
// the folding of a crowded unit would draw past the end. The last time stamp is the end.
void VcdWriter::finish(Nanoseconds end) {
  if (out_ == nullptr) return;
  flush_before(end + 1);
  if (end / unit_ > written_t_) {
    char stamp[24] = {'#'};
    char *stamp_end = put_decimal(stamp + 1, end / unit_);
    *stamp_end++ = '\n';
    out_->write(std::string_view(stamp, static_cast<std::size_t>(stamp_end - stamp)));
  }
  out_ = nullptr;
}

}  // namespace potlamp::tool
