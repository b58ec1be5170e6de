// The console "ttyb:" through the kernel, the polled serial driver and the simulated UART1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k64/registers.h"
#include "sim/board/image_timing.h"
#include "sim/engine/machine.h"
#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using sim::kMillisecond;

namespace {

constexpr sim::Nanoseconds kChar = 86'792;  // one 8N1 character at 115200 baud
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

sim::Nanoseconds time_of(const std::string &what) {
  for (const Event &e : event_log())
    if (e.what == what) return e.t_ns;
  ADD_FAILURE() << "no note " << what;
  return 0;
}

// Wake-up times of the tasks that only watch whether they get the processor.
std::vector<sim::Nanoseconds> &wakes(int task) {
  static std::vector<sim::Nanoseconds> w[2];
  return w[task];
}
[[noreturn]] void watcher(uint32_t task) {
  for (;;) {
    wakes(static_cast<int>(task)).push_back(sim::Board::instance().now());
    _time_delay(5);
  }
}
int wakes_within(int task, sim::Nanoseconds from, sim::Nanoseconds to) {
  int n = 0;
  for (sim::Nanoseconds t : wakes(task)) n += t > from && t < to;
  return n;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    event_log().clear();
    wakes(0).clear();
    wakes(1).clear();
  }
};

const std::string kForty(38, 'x');  // with "\r\n": 40 characters on the line

TEST_F(Console, AFortyCharacterLineTakesAboutThreeAndAHalfMilliseconds) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 note("before");
                                                 _io_printf("%s\n", kForty.c_str());
                                                 note("after");
                                                 _task_block();
                                               },
                                               1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  board.run_until(10 * kMillisecond);
  ASSERT_EQ(board.console_text(), kForty + "\r\n");
  const sim::Nanoseconds start = time_of("before");
  // The UART sends an idle frame when its transmitter is enabled (at the console's open, at
  // start), so the first character ends two character times in. printf returns once the last
  // character is in the transmitter's buffer: when the 39th starts to shift out.
  EXPECT_EQ(time_of("after") - start, 39 * kChar);
  EXPECT_EQ(board.console().front().t_ns - start, 2 * kChar);
  EXPECT_EQ(board.console().back().t_ns - start, 41 * kChar);  // 3.47 ms after the first started
}

TEST_F(Console, EachLineFeedGoesOutAsCarriageReturnAndLineFeedAndNothingElseChanges) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 _io_printf("a\tb\n\nc\r%%\x13\x11");
                                                 _task_block();
                                               },
                                               1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  board.run_until(5 * kMillisecond);
  EXPECT_EQ(board.console_text(), "a\tb\r\n\r\nc\r%\x13\x11");
}

std::string numbered_line(int i) {
  return "line " + std::to_string(i) + ": 0123456789\n";
}

TEST_F(Console, XoffHoldsThePrintingTaskAndLessUrgentOnesUntilXonWithNoByteLostOrDoubled) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         for (int i = 0; i < 5; ++i) {
           _io_printf("%s", numbered_line(i).c_str());
           _time_delay(20);
         }
         _task_block();
       },
       1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
      {2, watcher, 1500, 12, "less urgent", MQX_AUTO_START_TASK, 0, 0},
      {3, watcher, 1500, 10, "more urgent", MQX_AUTO_START_TASK, 1, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  const sim::Nanoseconds xoff = 26 * kMillisecond, xon = 60 * kMillisecond;  // line 1 starts at 25 ms
  board.at(xoff, [&board] { board.uart_receive(kXoff); });
  board.at(xon, [&board] { board.uart_receive(kXon); });
  board.run_until(200 * kMillisecond);

  std::string expected;
  for (int i = 0; i < 5; ++i) expected += numbered_line(i);
  std::string sent;
  for (char c : expected) sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(board.console_text(), sent);

  // The character on the line when XOFF came, and the one the driver had already handed over,
  // still go out; then nothing until XON.
  const sim::Nanoseconds held_from = xoff + 2 * kChar;
  for (const sim::ConsoleByte &b : board.console())
    EXPECT_FALSE(b.t_ns > held_from && b.t_ns <= xon) << "byte at " << b.t_ns;
  EXPECT_EQ(wakes_within(0, held_from, xon), 0);  // the less urgent task got no processor
  EXPECT_GE(wakes_within(1, held_from, xon), 3);  // the more urgent one kept running (every 10 ms)
  EXPECT_GT(wakes_within(0, xon, 200 * kMillisecond), 0);
}

TEST_F(Console, XoffWhileNothingPrintsHoldsNothingUntilTheNextPrint) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         _io_printf("first\n");
         _time_delay(100);
         note("second");
         _io_printf("second\n");
         _task_block();
       },
       1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
      {2, watcher, 1500, 12, "less urgent", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  const sim::Nanoseconds xoff = 20 * kMillisecond, xon = 300 * kMillisecond;
  board.at(xoff, [&board] { board.uart_receive(kXoff); });
  board.at(xon, [&board] { board.uart_receive(kXon); });
  board.run_until(400 * kMillisecond);

  EXPECT_EQ(board.console_text(), "first\r\nsecond\r\n");
  const sim::Nanoseconds second = time_of("second");
  EXPECT_GT(wakes_within(0, xoff, second), 5);  // XOFF alone stops no task
  EXPECT_EQ(wakes_within(0, second, xon), 0);   // the next print is held, and with it the task
  const std::vector<sim::ConsoleByte> &bytes = board.console();
  EXPECT_GT(bytes[7].t_ns, xon);  // "second" begins only after XON
}

TEST_F(Console, XoffAndXonThatBothArriveWhileNothingPrintsLeaveTheNextPrintFree) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 _io_printf("first\n");
                                                 _time_delay(100);
                                                 _io_printf("second\n");
                                                 _task_block();
                                               },
                                               1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  board.at(20 * kMillisecond, [&board] { board.uart_receive(kXoff); });
  board.at(21 * kMillisecond, [&board] { board.uart_receive(kXon); });
  board.run_until(200 * kMillisecond);
  EXPECT_EQ(board.console_text(), "first\r\nsecond\r\n");
  // Nobody reads the receiver between two prints. Without its FIFO the UART keeps one byte and
  // drops the next: the XON would be lost and the console held for good.
  const std::uint32_t pfifo = sim::Machine::instance().read(k64::UART1_BASE + k64::UART_PFIFO, 1);
  EXPECT_NE(pfifo & k64::UART_PFIFO_RXFE, 0u);
}

const std::string kLong = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "abcdefghij";
  return s;
}();

TEST_F(Console, AMoreUrgentTaskWokenByTheTickPrintsBetweenTwoCharactersOfALine) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         _time_delay(1);  // wakes at the second tick, 10 ms, while the long line is printing
         _io_printf("URGENT\n");
         _task_block();
       },
       1500, 11, "urgent", MQX_AUTO_START_TASK, 0, 0},
      {2,
       [](uint32_t) {
         _io_printf("%s\n", kLong.c_str());
         _task_block();
       },
       1500, 12, "long", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  board.run_until(40 * kMillisecond);

  std::string text = board.console_text();
  std::size_t at = text.find("URGENT\r\n");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_GT(at, 0u);
  EXPECT_EQ(text.substr(0, at) + text.substr(at + 8), kLong + "\r\n");  // no byte lost or doubled
  // Its first character follows the one on the line at the tick and the one waiting behind it
  // in the transmitter's buffer.
  const sim::Nanoseconds first = board.console()[at].t_ns;
  const sim::Nanoseconds second_tick = sim::kStartupHandOverNs + 10 * kMillisecond;
  EXPECT_GT(first, second_tick + 2 * kChar);
  EXPECT_LE(first, second_tick + 3 * kChar);
  EXPECT_EQ(board.console()[at + 7].t_ns, first + 7 * kChar);  // back to back
}

TEST_F(Console, AChannelThatFailedToOpenDropsEveryPrint) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 _io_printf("lost\n");
                                                 note("printed");
                                                 _task_block();
                                               },
                                               1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  static MQX_INITIALIZATION_STRUCT settings;
  settings = board_settings(list);
  settings.IO_CHANNEL = "ttyz:";  // no such device
  sim::Board &board = sim::Board::instance();
  board.reset();
  board.boot(&settings);
  board.run_until(10 * kMillisecond);
  EXPECT_EQ(notes(), std::vector<std::string>{"printed"});
  EXPECT_TRUE(board.console().empty());
}

TEST_F(Console, EveryStartOfTheKernelOpensTheConsoleAfresh) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 _io_printf("up\n");
                                                 _task_block();
                                               },
                                               1500, 11, "printer", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  // More boots than the kernel has open files: none may inherit the files of the ones before.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("boot " + std::to_string(i));
    sim::Board &board = boot(list);
    board.run_until(5 * kMillisecond);
    EXPECT_EQ(board.console_text(), "up\r\n");
  }
}

TEST_F(Console, ReadsTakeQueuedBytesEchoThemAndLeaveFlowControlOut) {
  static const TASK_TEMPLATE_STRUCT list[] = {{1,
                                               [](uint32_t) {
                                                 char got[3];
                                                 _io_read(_io_get_handle(IO_STDIN), got, 3);
                                                 note(std::string(got, 3));
                                                 _task_block();
                                               },
                                               1500, 11, "reader", MQX_AUTO_START_TASK, 0, 0},
                                              {0, nullptr, 0, 0, nullptr, 0, 0, 0}};
  sim::Board &board = boot(list);
  board.at(kMillisecond, [&board] {
    for (std::uint8_t b : {std::uint8_t{'a'}, kXoff, kXon, std::uint8_t{'b'}, std::uint8_t{'c'}})
      board.uart_receive(b);
  });
  board.run_until(10 * kMillisecond);
  EXPECT_EQ(notes(), std::vector<std::string>{"abc"});
  EXPECT_EQ(board.console_text(), "abc");
}

}  // namespace
