// The --report file: the run as one self-contained HTML page (no network, nothing beside it) with
// lanes over virtual time (the LEDs, the button pin, the potentiometer, the console's TX line and
// its lines, the running task, each handler), the expectations as windows on the time axis, and
// the console. The writer watches the run as the trace and VCD writers do, keeps the lanes as
// report_lanes.h says, and writes the page once the expectations are judged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outputs/output_file.h"
#include "outputs/report_lanes.h"
#include "sim/board/board.h"
#include "sim/k64/uart_model.h"
#include "sim/scenario/expectations.h"

namespace potlamp::tool {

// One expectation as the page shows it.
struct ReportExpectation {
  std::string name;      // as the JUnit report names it: "FILE:LINE: <the line>"
  std::string where;     // "FILE:LINE", or the option
  std::string expected;  // in the words of the failure report
  std::string seen;      // empty when it held
  bool held = true;
  std::optional<sim::Window> window;          // from reset; none for an anchor that never came
  sim::Nanoseconds decided = sim::kEndOfRun;  // when its verdict came
};

// The expectations of a judged run: `failures` as ExpectationChecker::finish() gave them, `names`
// one for each expectation (junit_case_names()), `source` the scenario's name in reports.
std::vector<ReportExpectation> page_expectations(const sim::ExpectationChecker &checker,
                                                 const std::vector<sim::Failure> &failures,
                                                 const std::vector<std::string> &names,
                                                 const std::string &source);

// What the page says of the run besides its lanes.
struct ReportRun {
  sim::Nanoseconds end = 0;  // the run's last time
  std::string title;         // names the run
  std::vector<ReportExpectation> expectations;
  // What else ended the run as a failure, one line each (the kernel's errors, an image's lockup
  // or its own exit status, an output not written): the page says the run failed.
  std::vector<std::string> problems;
};

class ReportWriter : public sim::Observer {
 public:
  // The levels at reset, from the board after reset and before the run; `tasks` the tasks that
  // can run (Board::task_names()), in the order the task lane lists them.
  ReportWriter(const sim::Board &board, const sim::UartModel &uart, const std::vector<std::string> &tasks);
  ReportWriter(const ReportWriter &) = delete;
  ReportWriter &operator=(const ReportWriter &) = delete;

  // Told its reports on a thread of its own (ObserverRelay), as VcdWriter::follow_character_time.
  void follow_character_time(const sim::Nanoseconds *time) { relayed_character_time_ = time; }

  void console_byte(sim::Nanoseconds t, std::uint8_t byte) override;
  void console_line(sim::Nanoseconds t, std::string_view text) override;
  void led(sim::Nanoseconds t, sim::Led led, bool lit) override;
  void pin_state(sim::Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) override;
  void pot(sim::Nanoseconds t, std::uint32_t mv, std::uint16_t raw) override;
  bool watches_processor() const override { return true; }
  void interrupt(sim::Nanoseconds t, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t, std::uint32_t task_id, const char *name) override;

  // The page's data, a JSON object (see report_page.h for what the page reads of it).
  std::string data(const ReportRun &run);
  // Writes the whole page to `out`.
  void write(OutputFile &out, const ReportRun &run);

 private:
  std::uint32_t task_number(const char *name);

  const sim::UartModel &uart_;
  const sim::Nanoseconds *relayed_character_time_ = nullptr;
  std::array<SparseLane, 4> leds_;
  SparseLane button_;
  SparseLane pot_;
  ConsoleLane console_;
  std::vector<std::string> tasks_;  // task number - 1
  DenseLane task_{0};
  std::map<unsigned, DenseLane> handlers_;  // by exception number
  // Where each task name was last seen, and its number (names come from the task templates, or
  // from one buffer that image mode reuses: checked by what they say).
  struct SeenName {
    const char *where;
    std::uint32_t number;
  };
  std::vector<SeenName> seen_names_;
  bool finished_ = false;
};

}  // namespace potlamp::tool
