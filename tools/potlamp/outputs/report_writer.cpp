/*
 * Records the events of a simulated run as lanes over time and turns them into the JSON that the
 * report page draws. The event methods add timestamped changes to a lane or to the console record,
 * and nothing is formatted until data() closes the task and handler lanes and walks everything
 * into one Json buffer. write() puts that text between the two halves of the page.
 * page_expectations() keeps no state: it merges the checker's expectations with the failures into
 * the form that data() prints from a ReportRun. Events must come in time order and before the
 * first data() call, because times are printed as unsigned differences and the lanes are finished
 * once.
 */
#include "outputs/report_writer.h"

#include <charconv>
#include <cstring>

#include "bsp/twrk64f120m/board_facts.h"
#include "cpu/cortex_m4_registers.h"
#include "outputs/report_page.h"

namespace potlamp::tool {
namespace {

using sim::Nanoseconds;

constexpr std::uint32_t kLow = 0, kHigh = 1, kFloating = 2;  // the button lane's values
constexpr std::uint32_t kResetMillivolts = 1650;             // the wiper after Board::reset()
// Indexed by the numeric value of sim::Led, so the order must match leds_: green, orange, red,
// blue.
constexpr const char *kLedColours[] = {"#1e9e3a", "#f08c00", "#d62828", "#1f5fd6"};

std::uint32_t pin_value(sim::PinState state) {
  return state == sim::PinState::floating ? kFloating : state == sim::PinState::high ? kHigh : kLow;
}

// The button's vector is tested before the general rule, so that it gets its port's name and not
// an interrupt number. On Cortex-M external interrupts begin at exception 16, so exception 18
// becomes "IRQ 2".
std::string handler_name(unsigned exception) {
  if (exception == board::kButtonVector)
    return std::string("PORT") + static_cast<char>('A' + board::kButtonPin.port);
  if (exception == cortex_m4::EXC_SYSTICK) return "SysTick";
  if (exception == cortex_m4::EXC_PENDSV) return "PendSV";
  if (exception == cortex_m4::EXC_SVCALL) return "SVCall";
  if (exception >= 16) return "IRQ " + std::to_string(exception - 16);
  return "exception " + std::to_string(exception);
}

// Builds the JSON text. Strings keep printable ASCII and tabs; other bytes are shown as \xHH,
// as the other reports show them, and '<', '>' and '&' are escaped so that no text can end the
// script element that holds the data.
class Json {
 public:
  std::string &text() { return out_; }
  Json &raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  Json &number(std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    return *this;
  }
  Json &string(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : s) {
      // Plain char may be signed; without the cast a byte from 0x80 up could be negative and give
      // a bad index into kHex.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (c == '<' || c == '>' || c == '&') {
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 15];
      } else if (c == '\t') {
        out_ += "\\t";
      } else if (byte < 0x20 || byte >= 0x7f) {
        // Two backslashes go out, which JSON reads as one, so a newline byte shows as the four
        // characters \x0a and does not break the line.
        out_ += "\\\\x";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 15];
      } else {
        out_ += c;
      }
    }
    out_ += '"';
    return *this;
  }
  Json &key(std::string_view name) {
    // Adds the comma between members by looking at the last character written. Text can't mislead
    // it, because a string value always ends with its closing quote, even if its content ends in
    // '{'.
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
    return string(name).raw(":");
  }
  // The times of `changes` as differences from the one before (the first from `from`), and
  // their values unless the lane is `binary` (its values alternate, from its initial one).
  template <class Changes>
  Json &changes(const Changes &changes, Nanoseconds from, bool binary) {
    key("t").raw("[");
    Nanoseconds last = from;
    bool first = true;
    for (const LaneChange &c : changes) {
      if (!first) out_ += ',';
      first = false;
      // Changes at 100, 250 and 400 with `from` 0 give 100,150,150. Times must not go backwards or
      // start before `from`, since number() is unsigned and would print a huge value.
      number(c.t - last);
      last = c.t;
    }
    raw("]");
    if (binary) return *this;
    key("v").raw("[");
    first = true;
    for (const LaneChange &c : changes) {
      if (!first) out_ += ',';
      first = false;
      number(c.value);
    }
    return raw("]");
  }

 private:
  std::string out_;
};

void sparse_lane(Json &json, const char *name, const char *kind, const SparseLane &lane,
                 const char *colour = nullptr) {
  // The first lane follows the '[' of the array and takes no comma.
  json.raw(json.text().back() == '[' ? "{" : ",{");
  json.key("name").string(name).key("kind").string(kind);
  if (colour != nullptr) json.key("colour").string(colour);
  json.key("initial").number(lane.initial()).key("count").number(lane.changes().size());
  // Only LED lanes alternate between two values. A pin lane also has the floating state, so it
  // needs its values written. changes() leaves the object open, and the brace is added here.
  json.changes(lane.changes(), 0, std::strcmp(kind, "led") == 0).raw("}");
}

void dense_lane(Json &json, const std::string &name, const char *kind, const DenseLane &lane,
                const std::vector<std::string> *names) {
  // The leading comma is unconditional, so a lane must already be in the array; data() writes the
  // sparse lanes first.
  json.raw(",{").key("name").string(name).key("kind").string(kind);
  const bool binary = names == nullptr;
  if (names != nullptr) {
    json.key("names").raw("[");
    for (std::size_t i = 0; i < names->size(); ++i) json.raw(i == 0 ? "" : ",").string((*names)[i]);
    json.raw("]");
  }
  json.key("count").number(lane.change_count()).key("details").raw("[");
  for (std::size_t i = 0; i < lane.details().size(); ++i) {
    const LaneDetail &d = lane.details()[i];
    json.raw(i == 0 ? "{" : ",{")
        .key("from")
        .number(d.from)
        .key("to")
        .number(d.to)
        .key("initial")
        .number(d.initial);
    // Times count from the start of this stretch, not from the stretch before, so each one can be
    // decoded alone.
    json.changes(d.changes, d.from, binary).raw("}");
  }
  json.raw("]").key("width").number(lane.bucket_width()).key("buckets").raw("[");
  for (std::size_t i = 0; i < lane.buckets().size(); ++i)
    json.raw(i == 0 ? "" : ",").number(lane.buckets()[i].changes);
  json.raw("]").key("main").raw("[");
  for (std::size_t i = 0; i < lane.buckets().size(); ++i)
    json.raw(i == 0 ? "" : ",").number(lane.buckets()[i].main);
  json.raw("]}");
}

}  // namespace

// Walks expectations and failures side by side with one cursor. The failures must be in ascending
// index order with at most one for each expectation: an entry out of order would hold the cursor
// and leave later failures unmarked.
std::vector<ReportExpectation> page_expectations(const sim::ExpectationChecker &checker,
                                                 const std::vector<sim::Failure> &failures,
                                                 const std::vector<std::string> &names,
                                                 const std::string &source) {
  std::vector<ReportExpectation> shown;
  auto failure = failures.begin();
  const auto &all = checker.expectations();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const sim::Expectation &e = all[i];
    ReportExpectation r;
    r.name = i < names.size() ? names[i] : "";
    r.where = e.origin != nullptr ? e.origin : source + ":" + std::to_string(e.line);
    r.expected = sim::expected_text(e);
    r.decided = checker.decided_at(i);
    if (failure != failures.end() && failure->index == i) {
      r.held = false;
      r.expected = failure->expected;
      r.seen = failure->seen;
      ++failure;
    }
    // An anchored expectation gets no window here, and data() then leaves out "from" and "to".
    if (e.anchor == sim::kNoAnchor) {
      if (const auto *line = std::get_if<sim::LineExpectation>(&e.what)) r.window = line->window;
      // A state is checked at one instant, so its window has no length.
      if (const auto *state = std::get_if<sim::LedExpectation>(&e.what))
        r.window = sim::Window{state->at, state->at};
      if (const auto *blink = std::get_if<sim::BlinkExpectation>(&e.what)) r.window = blink->window;
      if (const auto *quiet = std::get_if<sim::QuietExpectation>(&e.what)) r.window = quiet->window;
    }
    shown.push_back(std::move(r));
  }
  return shown;
}

// Lanes take their initial LED and button values from the board as it is at construction, so the
// writer must exist before the first event. The LED order here must follow sim::Led, because led()
// and data() index by it.
ReportWriter::ReportWriter(const sim::Board &board, const sim::UartModel &uart,
                           const std::vector<std::string> &tasks)
    : uart_(uart),
      leds_{SparseLane(board.led_lit(sim::Led::green)), SparseLane(board.led_lit(sim::Led::orange)),
            SparseLane(board.led_lit(sim::Led::red)), SparseLane(board.led_lit(sim::Led::blue))},
      button_(pin_value(board.pin_state(board::kButtonPin.port, board::kButtonPin.pin))),
      pot_(kResetMillivolts),
      tasks_(tasks) {
  // The board's own handlers have lanes from the start, even if they never run.
  handlers_.emplace(board::kButtonVector, DenseLane(0));
  handlers_.emplace(cortex_m4::EXC_SYSTICK, DenseLane(0));
}

void ReportWriter::console_byte(Nanoseconds t, std::uint8_t) {
  // The character time is read anew for each byte, so a change of speed during the run is
  // followed. A relayed time, when set, takes precedence over the UART model's own.
  console_.byte(t, relayed_character_time_ != nullptr ? *relayed_character_time_ : uart_.character_time());
}

void ReportWriter::console_line(Nanoseconds t, std::string_view text) {
  console_.line(t, text);
}

void ReportWriter::led(Nanoseconds t, sim::Led led, bool lit) {
  leds_[static_cast<unsigned>(led)].change(t, lit);
}

void ReportWriter::pin_state(Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) {
  if (port == board::kButtonPin.port && pin == board::kButtonPin.pin) button_.change(t, pin_value(state));
}

void ReportWriter::pot(Nanoseconds t, std::uint32_t mv, std::uint16_t) {
  pot_.change(t, mv);
}

void ReportWriter::interrupt(Nanoseconds t, unsigned exception, bool active) {
  auto lane = handlers_.find(exception);
  // A handler without a lane gets one at its first event, with initial value 0, not active.
  if (lane == handlers_.end()) lane = handlers_.emplace(exception, DenseLane(0)).first;
  lane->second.change(t, active ? 1 : 0);
}

// Gives a task name its lane value: its position in tasks_ plus one, as 0 means no task. With
// tasks "a" and "b", "b" gives 2 and an unknown "c" is appended as 3. Tasks with equal names share
// a number.
std::uint32_t ReportWriter::task_number(const char *name) {
  for (const SeenName &seen : seen_names_) {
    // The pointer comparison is a quick filter; the text is compared too, because the same address
    // may later hold another name.
    if (seen.where == name && tasks_[seen.number - 1] == name) return seen.number;
  }
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < tasks_.size() && number == 0; ++i) {
    if (tasks_[i] == name) number = static_cast<std::uint32_t>(i + 1);
  }
  if (number == 0) {
    // New names go at the end, so numbers already stored in the lane keep their meaning.
    tasks_.emplace_back(name);
    number = static_cast<std::uint32_t>(tasks_.size());
  }
  constexpr std::size_t kSeenNames = 64;
  // The cap bounds the search above. Once it is full, further names are still found through
  // tasks_, only more slowly.
  if (seen_names_.size() < kSeenNames) seen_names_.push_back({name, number});
  return number;
}

void ReportWriter::task_switch(Nanoseconds t, std::uint32_t task_id, const char *name) {
  // A task without a name is listed under the empty name, which keeps it apart from 0, no task.
  task_.change(t, task_id == 0 ? 0 : task_number(name == nullptr ? "" : name));
}

std::string ReportWriter::data(const ReportRun &run) {
  // Finishing happens on the first call only, so data() can be called again, but the lanes keep
  // the end given first.
  if (!finished_) {
    task_.finish(run.end);
    for (auto &[exception, lane] : handlers_) lane.finish(run.end);
    finished_ = true;
  }
  Json json;
  json.raw("{").key("title").string(run.title).key("end").number(run.end).key("problems").raw("[");
  for (std::size_t i = 0; i < run.problems.size(); ++i) json.raw(i == 0 ? "" : ",").string(run.problems[i]);
  json.raw("]").key("lanes").raw("[");
  for (unsigned i = 0; i < 4; ++i)
    sparse_lane(json, sim::led_name(static_cast<sim::Led>(i)), "led", leds_[i], kLedColours[i]);
  const std::string button = "button " + std::string("PT") + static_cast<char>('A' + board::kButtonPin.port) +
                             std::to_string(board::kButtonPin.pin);
  sparse_lane(json, button.c_str(), "pin", button_);
  sparse_lane(json, "potentiometer", "mv", pot_);

  // The transmitter's bursts: each start from the one before, and its length.
  json.raw(",{")
      .key("name")
      .string("UART1 TX")
      .key("kind")
      .string("tx")
      .key("count")
      .number(console_.bursts().size());
  json.key("t").raw("[");
  Nanoseconds last = 0;
  for (std::size_t i = 0; i < console_.bursts().size(); ++i) {
    json.raw(i == 0 ? "" : ",").number(console_.bursts()[i].from - last);
    last = console_.bursts()[i].from;
  }
  json.raw("]").key("d").raw("[");
  for (std::size_t i = 0; i < console_.bursts().size(); ++i) {
    json.raw(i == 0 ? "" : ",").number(console_.bursts()[i].to - console_.bursts()[i].from);
  }
  json.raw("]}");

  dense_lane(json, "task", "task", task_, &tasks_);
  for (const auto &[exception, lane] : handlers_)
    dense_lane(json, handler_name(exception), "handler", lane, nullptr);
  json.raw("]");

  // The console's lines: each start from the one before, its length, its text.
  json.key("lines").raw("{").key("t").raw("[");
  // Line starts count from time 0 again, not from the last burst.
  last = 0;
  for (std::size_t i = 0; i < console_.lines().size(); ++i) {
    json.raw(i == 0 ? "" : ",").number(console_.lines()[i].from - last);
    last = console_.lines()[i].from;
  }
  json.raw("]").key("d").raw("[");
  for (std::size_t i = 0; i < console_.lines().size(); ++i) {
    json.raw(i == 0 ? "" : ",").number(console_.lines()[i].to - console_.lines()[i].from);
  }
  json.raw("]").key("text").raw("[");
  for (std::size_t i = 0; i < console_.lines().size(); ++i)
    json.raw(i == 0 ? "" : ",").string(console_.lines()[i].text);
  json.raw("]}");

  json.key("expectations").raw("[");
  for (std::size_t i = 0; i < run.expectations.size(); ++i) {
    const ReportExpectation &e = run.expectations[i];
    json.raw(i == 0 ? "{" : ",{").key("name").string(e.name).key("where").string(e.where);
    json.key("expected")
        .string(e.expected)
        .key("seen")
        .string(e.seen)
        .key("held")
        .raw(e.held ? "true" : "false");
    // Times past the end of the run are pulled back to it: with the end at 5 s, a window from 2 s
    // to 10 s is written as 2 s to 5 s, and one wholly after the end shrinks to a point there.
    json.key("decided").number(std::min(e.decided, run.end));
    if (e.window) {
      json.key("from").number(std::min(e.window->from, run.end));
      json.key("to").number(std::min(e.window->to, run.end));
    }
    json.raw("}");
  }
  json.raw("]}");
  // text() returns a reference, so without the move the whole report would be copied.
  return std::move(json.text());
}

void ReportWriter::write(OutputFile &out, const ReportRun &run) {
  const ReportPage page = report_page();
  out.write(page.before_data);
  out.write(data(run));
  out.write(page.after_data);
}

}  // namespace potlamp::tool
