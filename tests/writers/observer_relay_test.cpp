// The trace and the VCD told their reports on threads of their own write what they write when
// told directly: the same recorded files, across many reused chunks, with a console line longer
// than a chunk, task names that come in one reused buffer (as image mode gives them), and a baud
// rate that the firmware changes during the run.
#include "outputs/observer_relay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "k64/registers.h"
#include "outputs/output_file.h"
#include "outputs/trace_writer.h"
#include "outputs/vcd_writer.h"
#include "sim/board/board.h"
#include "sim/k64/uart_model.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;

void set_baud_divisor(unsigned sbr) {
  sim::uart1().write(sim::UartModel::kBase + k64::UART_BDH, (sbr >> 8) & 0x1Fu, 1);
  sim::uart1().write(sim::UartModel::kBase + k64::UART_BDL, sbr & 0xFFu, 1);
}

// Tells every report to each of its observers, in turn.
class Both : public sim::Observer {
 public:
  Both(sim::Observer &a, sim::Observer &b) : a_(a), b_(b) {}
  void console_byte(Nanoseconds t, std::uint8_t byte) override {
    a_.console_byte(t, byte), b_.console_byte(t, byte);
  }
  void console_line(Nanoseconds t, std::string_view text) override {
    a_.console_line(t, text), b_.console_line(t, text);
  }
  void led(Nanoseconds t, sim::Led led, bool lit) override { a_.led(t, led, lit), b_.led(t, led, lit); }
  void pin(Nanoseconds t, unsigned port, unsigned pin, bool high) override {
    a_.pin(t, port, pin, high), b_.pin(t, port, pin, high);
  }
  void pin_state(Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) override {
    a_.pin_state(t, port, pin, state), b_.pin_state(t, port, pin, state);
  }
  void pot(Nanoseconds t, std::uint32_t mv, std::uint16_t raw) override {
    a_.pot(t, mv, raw), b_.pot(t, mv, raw);
  }
  void button(Nanoseconds t, sim::PinDrive drive, sim::ButtonCause cause) override {
    a_.button(t, drive, cause), b_.button(t, drive, cause);
  }
  void terminal(Nanoseconds t, std::uint8_t byte) override { a_.terminal(t, byte), b_.terminal(t, byte); }
  void interrupt(Nanoseconds t, unsigned exception, bool active) override {
    a_.interrupt(t, exception, active), b_.interrupt(t, exception, active);
  }
  void task_switch(Nanoseconds t, std::uint32_t id, const char *name) override {
    a_.task_switch(t, id, name), b_.task_switch(t, id, name);
  }

 private:
  sim::Observer &a_;
  sim::Observer &b_;
};

// A trace and a VCD written directly and the same pair written through a relay.
struct Outputs {
  Outputs(sim::Board &board, const std::vector<std::string> &tasks)
      : trace_file("--trace", trace_path.path()),
        vcd_file("--vcd", vcd_path.path()),
        trace(trace_file),
        relayed_trace_file("--trace", relayed_trace_path.path()),
        relayed_vcd_file("--vcd", relayed_vcd_path.path()),
        relayed_trace(relayed_trace_file),
        relay(sim::uart1()) {
    std::string error;
    for (tool::OutputFile *f : {&trace_file, &vcd_file, &relayed_trace_file, &relayed_vcd_file})
      EXPECT_TRUE(f->open(&error)) << error;
    vcd.start(vcd_file, board, sim::kMicrosecond, tasks, true);
    relayed_vcd.start(relayed_vcd_file, board, sim::kMicrosecond, tasks, true);
    relay.add(relayed_trace);
    relayed_vcd.follow_character_time(relay.add(relayed_vcd));
    EXPECT_TRUE(relay.start());
  }
  // Ends both pairs at `end` and compares them.
  void finish_and_compare(Nanoseconds end) {
    relay.finish();
    vcd.finish(end);
    relayed_vcd.finish(end);
    for (tool::OutputFile *f : {&trace_file, &vcd_file, &relayed_trace_file, &relayed_vcd_file})
      EXPECT_TRUE(f->close());
    const std::string direct_trace = trace_path.contents(), direct_vcd = vcd_path.contents();
    EXPECT_GT(direct_trace.size(), 0u);
    EXPECT_TRUE(direct_trace == relayed_trace_path.contents()) << "the trace differs";
    EXPECT_TRUE(direct_vcd == relayed_vcd_path.contents()) << "the VCD differs";
  }

  TempFile trace_path, vcd_path, relayed_trace_path, relayed_vcd_path;
  tool::OutputFile trace_file, vcd_file;
  tool::TraceWriter trace;
  tool::VcdWriter vcd;
  tool::OutputFile relayed_trace_file, relayed_vcd_file;
  tool::TraceWriter relayed_trace;
  tool::VcdWriter relayed_vcd;
  tool::ObserverRelay relay;
};

class ObserverRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.reset();
    set_baud_divisor(65);  // 115200 baud: a frame of about 87 us
  }
  sim::Board &board = sim::Board::instance();
};

TEST_F(ObserverRelayTest, RelayedWritersWriteWhatDirectOnesWrite) {
  const std::vector<std::string> tasks = {"init", "main_task", "green_task", "adc_task"};
  Outputs outputs(board, tasks);
  tool::VcdWriter &direct_vcd = outputs.vcd;
  Both both(outputs.trace, outputs.relay);
  Both all(both, direct_vcd);

  // One name buffer, rewritten for each switch, as the image's processor reports them.
  char name[32];
  Nanoseconds t = 0;
  std::uint64_t state = 5;
  const auto next = [&state](unsigned bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>((state >> 33) % bound);
  };
  // Some 400,000 reports: many times the relay's chunks, so they are handed round and reused.
  for (int i = 0; i < 400'000; ++i) {
    t += 1 + next(30'000);
    if (i == 200'000) set_baud_divisor(130);  // 57600 baud: longer frames and hold-back from here
    switch (next(6)) {
      case 0:
        all.console_byte(t, static_cast<std::uint8_t>('a' + next(26)));
        t += sim::uart1().character_time();
        break;
      case 1:
        all.interrupt(t, 15, i % 2 == 0);
        break;
      case 2: {
        const unsigned task = next(static_cast<unsigned>(tasks.size())) + 1;
        std::strcpy(name, tasks[task - 1].c_str());
        all.task_switch(t, task, name);
        break;
      }
      case 3:
        all.pin_state(t, 4, 6 + next(4), static_cast<sim::PinState>(next(3)));
        break;
      case 4:
        all.console_line(t, std::string(next(100), 'l'));
        break;
      default:
        all.led(t, static_cast<sim::Led>(next(4)), next(2) == 1);
    }
  }
  all.console_line(++t, std::string(600'000, 'w'));  // longer than a chunk
  all.pot(++t, 2500, 49648);
  all.button(++t, sim::PinDrive::release, sim::ButtonCause::bounce);
  all.terminal(++t, 0x13);
  all.task_switch(++t, 0, nullptr);
  outputs.finish_and_compare(t + sim::kSecond);
}

// After finish() the targets are the caller's again: a late report reaches none of them.
TEST_F(ObserverRelayTest, ReportsAfterFinishAreToldToNobody) {
  Outputs outputs(board, {"main_task"});
  Both both(outputs.trace, outputs.relay);
  Both all(both, outputs.vcd);
  all.interrupt(1000, 15, true);
  all.console_line(2000, "hello");
  outputs.relay.finish();
  outputs.relay.console_line(3000, std::string(400'000, 'x'));
  outputs.relay.interrupt(4000, 15, false);
  outputs.trace.interrupt(4000, 15, false);
  outputs.relayed_trace.interrupt(4000, 15, false);
  outputs.vcd.interrupt(4000, 15, false);
  outputs.relayed_vcd.interrupt(4000, 15, false);
  outputs.finish_and_compare(5000);
}

}  // namespace
}  // namespace potlamp::test
