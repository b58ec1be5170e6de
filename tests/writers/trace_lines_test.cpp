// The trace's lines where the writer keeps pieces from line to line: times that share or do not
// share their leading digits, vectors with and without a kept line end, a task name that changes
// behind one pointer (as image mode's buffer does), more tasks than the writer keeps, and a file
// that takes each line as it comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "outputs/output_file.h"
#include "outputs/trace_writer.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::Nanoseconds;

std::string irq_line(Nanoseconds t, unsigned vector, bool active) {
  return "{\"t_ns\":" + std::to_string(t) + ",\"event\":\"irq\",\"vector\":" + std::to_string(vector) +
         ",\"active\":" + (active ? "true" : "false") + "}\n";
}

std::string task_line(Nanoseconds t, std::uint32_t id, const std::string &name) {
  return "{\"t_ns\":" + std::to_string(t) + ",\"event\":\"task\",\"id\":" + std::to_string(id) +
         ",\"name\":\"" + name + "\"}\n";
}

// Names the first line that differs rather than printing both files.
void expect_lines(const std::string &written, const std::string &expected) {
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  if (at == written.size() && at == expected.size()) return;
  const std::size_t from = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;
  ADD_FAILURE() << "the trace differs at byte " << at
                << ":\n  expected: " << expected.substr(from, expected.find('\n', from) - from)
                << "\n  written:  " << written.substr(from, written.find('\n', from) - from);
}

// A trace writer on a file of its own.
struct TraceFile {
  TraceFile() {
    std::string error;
    EXPECT_TRUE(out.open(&error)) << error;
  }
  std::string close_and_read() {
    EXPECT_TRUE(out.close());
    return file.contents();
  }
  TempFile file;
  tool::OutputFile out{"--trace", file.path()};
  tool::TraceWriter trace{out};
};

TEST(TraceLines, TimesVectorsAndTasksAsTheyCome) {
  TraceFile traced;
  tool::TraceWriter &trace = traced.trace;
  std::string expected;
  // Eight digits and more, the same leading digits and new ones, one time twice, a time going
  // back, and the ends of the range.
  const Nanoseconds times[] = {0,
                               7,
                               99'999'999,
                               100'000'000,
                               100'000'000,
                               100'000'001,
                               199'999'999,
                               200'000'000,
                               5'000'000'000,
                               5'000'000'000 + 10'000'001,
                               123'456'789'012'345,
                               99'999'999,
                               100'000'123,
                               UINT64_MAX - 1,
                               UINT64_MAX};
  unsigned vector = 0;
  for (const Nanoseconds t : times) {
    for (const unsigned v : {15u, vector, 300u + vector}) {
      trace.interrupt(t, v, vector % 2 == 0);
      expected += irq_line(t, v, vector % 2 == 0);
    }
    ++vector;
  }
  // One buffer for every name, the way image mode reads them from the image.
  char name[16];
  std::uint32_t id = 65536;
  for (const char *text : {"main", "main", "green", "main", "_mqx_idle_task", ""}) {
    std::strcpy(name, text);
    trace.task_switch(200, ++id % 3, name);
    expected += task_line(200, id % 3, text);
  }
  // More tasks than the writer keeps, twice round.
  std::string names[80];
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t i = 0; i < 80; ++i) {
      names[i] = "task " + std::to_string(i);
      trace.task_switch(300 + i, i, names[i].c_str());
      expected += task_line(300 + i, i, names[i]);
    }
  }
  trace.task_switch(400, 0, nullptr);
  expected += task_line(400, 0, "");
  expect_lines(traced.close_and_read(), expected);
}

TEST(TraceLines, AFileThatWritesThroughGetsTheSameLines) {
  TraceFile buffered, through;
  through.out.write_through(true);
  for (TraceFile *traced : {&buffered, &through}) {
    tool::TraceWriter &trace = traced->trace;
    for (Nanoseconds t = 99'000'000; t < 101'000'000; t += 250'000) {
      trace.interrupt(t, 14, true);
      trace.task_switch(t, 65537, "_mqx_idle_task");
      trace.console_line(t, "ADC reading(in%) =  50  ");
      trace.console_line(t, "\ttab");
      trace.interrupt(t, 14, false);
    }
  }
  const std::string written = buffered.close_and_read();
  expect_lines(through.close_and_read(), written);
  EXPECT_NE(written.find("{\"t_ns\":100000000,\"event\":\"line\",\"text\":\"\\ttab\"}\n"), std::string::npos);
}

// Lines that reach the end of the buffer are written whole, before it or after it.
TEST(TraceLines, LinesAcrossManyBuffersArriveWhole) {
  TraceFile traced;
  tool::TraceWriter &trace = traced.trace;
  std::string expected;
  for (Nanoseconds t = 0; t < 20'000 * 5'000'000ull; t += 5'000'000) {
    trace.interrupt(t, 15, true);
    trace.task_switch(t, 65540, "green_led_task");
    trace.console_line(t, std::string(t % 7 * 90, 'x'));
    expected += irq_line(t, 15, true) + task_line(t, 65540, "green_led_task") +
                "{\"t_ns\":" + std::to_string(t) + ",\"event\":\"line\",\"text\":\"" +
                std::string(t % 7 * 90, 'x') + "\"}\n";
  }
  expect_lines(traced.close_and_read(), expected);
}

}  // namespace
}  // namespace potlamp::test
