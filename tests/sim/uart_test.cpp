// The UART1 model: character timing from the baud divisor, the transmit flags, the receive FIFO.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "k64/registers.h"
#include "sim/board/board.h"
#include "sim/board/console.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"
#include "sim/k64/uart_model.h"

using namespace potlamp;
namespace k = potlamp::k64;

namespace {

constexpr sim::Nanoseconds kChar115200 = 86'792;  // 10 bits of (32 * 65 + 3) / 240 MHz, rounded

class Uart : public ::testing::Test {
 protected:
  void SetUp() override { board.reset(); }

  std::uint8_t reg(unsigned offset) { return static_cast<std::uint8_t>(m.read(k::UART1_BASE + offset, 1)); }
  void set(unsigned offset, std::uint8_t value) { m.write(k::UART1_BASE + offset, value, 1); }
  void open_115200() {
    set(k::UART_BDH, 0);
    set(k::UART_BDL, 65);
    set(k::UART_C4, 3);
    set(k::UART_C2, k::UART_C2_TE | k::UART_C2_RE);
  }

  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
};

// Setting TE sends an idle character first; a character written meanwhile waits in the buffer
// and goes out right after it, ten bit times later.
TEST_F(Uart, EnablingSendsAnIdleFrameThenTheBufferedCharacterFollows) {
  constexpr auto kFlags = k::UART_S1_TDRE | k::UART_S1_TC;
  open_115200();
  EXPECT_EQ(reg(k::UART_S1) & kFlags, k::UART_S1_TDRE);  // the idle frame is on the line
  board.run_until(1'000);
  set(k::UART_D, 'A');
  EXPECT_EQ(reg(k::UART_S1) & kFlags, 0);
  board.run_until(kChar115200 - 1);
  EXPECT_EQ(reg(k::UART_S1) & kFlags, 0);
  board.run_until(kChar115200);  // 'A' moves into the shift register
  EXPECT_EQ(reg(k::UART_S1) & kFlags, k::UART_S1_TDRE);
  EXPECT_TRUE(board.console().empty());
  board.run_until(2 * kChar115200);
  EXPECT_EQ(reg(k::UART_S1) & kFlags, kFlags);
  ASSERT_EQ(board.console().size(), 1u);
  EXPECT_EQ(board.console()[0].t_ns, 2 * kChar115200);
  EXPECT_EQ(board.console()[0].byte, 'A');
}

// One character waits behind the one shifting out; a third write finds TDRE clear and is lost,
// as is a write while the transmitter is off. Back-to-back characters leave without a gap.
TEST_F(Uart, TheBufferHoldsOneCharacterBehindTheShiftRegister) {
  open_115200();
  board.run_until(kChar115200);  // the idle frame is done: the line is free
  set(k::UART_D, 'A');           // straight into the shift register
  EXPECT_NE(reg(k::UART_S1) & k::UART_S1_TDRE, 0);
  set(k::UART_D, 'B');  // waits in the buffer
  EXPECT_EQ(reg(k::UART_S1) & k::UART_S1_TDRE, 0);
  set(k::UART_D, 'X');  // buffer full: lost
  board.run_until(3 * kChar115200);
  EXPECT_EQ(board.console_text(), "AB");
  ASSERT_EQ(board.console().size(), 2u);
  EXPECT_EQ(board.console()[0].t_ns, 2 * kChar115200);
  EXPECT_EQ(board.console()[1].t_ns, 3 * kChar115200);
  set(k::UART_C2, k::UART_C2_RE);
  set(k::UART_D, 'C');  // transmitter off
  EXPECT_NE(reg(k::UART_S1) & k::UART_S1_TDRE, 0);
  board.run_until(10 * kChar115200);
  EXPECT_EQ(board.console_text(), "AB");
}

// {BDH, BDL, C4, C1, character time in ns}
using Frame = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, sim::Nanoseconds>;
class UartFrames : public Uart, public ::testing::WithParamInterface<Frame> {};

TEST_P(UartFrames, CharacterTimeFollowsDivisorAndFrame) {
  auto [bdh, bdl, c4, c1, expected] = GetParam();
  set(k::UART_BDH, bdh);
  set(k::UART_BDL, bdl);
  set(k::UART_C4, c4);
  set(k::UART_C1, c1);
  set(k::UART_C2, k::UART_C2_TE);
  EXPECT_EQ(sim::uart1().character_time(), expected);
  set(k::UART_D, 'x');  // behind the idle frame
  board.run_until(2 * expected);
  ASSERT_EQ(board.console().size(), 1u);
  EXPECT_EQ(board.console()[0].t_ns, 2 * expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UartFrames,
                         ::testing::Values(Frame{0, 65, 3, 0, kChar115200},       // 115200 8N1
                                           Frame{0, 65, 0, 0, 86'667},            // no fine adjust
                                           Frame{0x03, 0x0D, 8, 0, 1'041'667},    // 9600: SBR 781, BRFA 8
                                           Frame{0x20, 65, 3, 0, 95'471},         // two stop bits
                                           Frame{0, 65, 3, 0x10, 95'471},         // nine data bits
                                           Frame{0, 65, 3, 0x02, kChar115200}));  // parity replaces bit 8

TEST_F(Uart, ObserversGetBytesAndLinesWithoutTheLineEnd) {
  struct Recorder : sim::Observer {
    std::string bytes;
    std::vector<std::string> lines;
    bool wants_bytes = true;
    void console_byte(sim::Nanoseconds, std::uint8_t b) override { bytes.push_back(static_cast<char>(b)); }
    void console_line(sim::Nanoseconds, std::string_view text) override { lines.emplace_back(text); }
    bool watches_console_bytes() const override { return wants_bytes; }
  } recorder, lines_only;
  lines_only.wants_bytes = false;
  board.add_observer(&lines_only);
  board.add_observer(&recorder);
  open_115200();
  const std::string sent = "\tIn x \r\n\r\nbare\n";
  for (char c : sent) {
    board.run_until([&] { return (reg(k::UART_S1) & k::UART_S1_TDRE) != 0; }, board.now() + kChar115200);
    set(k::UART_D, static_cast<std::uint8_t>(c));
  }
  board.run_until(board.now() + 2 * kChar115200);
  EXPECT_EQ(recorder.bytes, sent);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"\tIn x ", "", "bare"}));
  // An observer of lines alone still gets every line, and no character.
  EXPECT_EQ(lines_only.bytes, "");
  EXPECT_EQ(lines_only.lines, recorder.lines);
}

// A console that never sends a line feed (an image may not) is handed on in pieces of the
// longest line, not kept whole until a line feed that never comes.
TEST_F(Uart, ALineWithoutALineFeedGoesToTheObserversInBoundedPieces) {
  struct Lengths : sim::Observer {
    std::vector<std::size_t> lines;
    void console_line(sim::Nanoseconds, std::string_view text) override { lines.push_back(text.size()); }
    bool watches_console_bytes() const override { return false; }
  } lengths;
  board.add_observer(&lengths);
  for (std::size_t i = 0; i < 2 * sim::kMaxConsoleLine + 5; ++i) sim::serial_console().received(i, 'x');
  sim::serial_console().received(2 * sim::kMaxConsoleLine + 5, '\n');
  EXPECT_EQ(lengths.lines, (std::vector<std::size_t>{sim::kMaxConsoleLine, sim::kMaxConsoleLine, 5}));
}

TEST_F(Uart, ReceiveFifoHoldsEightBytesThenFlagsOverrun) {
  set(k::UART_PFIFO, k::UART_PFIFO_RXFE);
  open_115200();
  EXPECT_EQ(reg(k::UART_S1) & k::UART_S1_RDRF, 0);
  for (std::uint8_t b = 1; b <= 9; ++b) board.uart_receive(b);
  EXPECT_EQ(reg(k::UART_RCFIFO), 8);
  std::uint8_t s1 = reg(k::UART_S1);
  EXPECT_EQ(s1 & (k::UART_S1_RDRF | k::UART_S1_OR), k::UART_S1_RDRF | k::UART_S1_OR);
  std::vector<int> got;
  while (reg(k::UART_S1) & k::UART_S1_RDRF) got.push_back(reg(k::UART_D));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));  // the ninth byte was lost
  EXPECT_EQ(reg(k::UART_S1) & k::UART_S1_OR, 0);               // S1 then D cleared it
  EXPECT_EQ(sim::uart1().bytes_lost(), 1u);
}

TEST_F(Uart, WithoutTheReceiveFifoASecondByteOverruns) {
  open_115200();
  board.uart_receive(0x13);
  board.uart_receive(0x11);
  EXPECT_EQ(reg(k::UART_S1) & (k::UART_S1_RDRF | k::UART_S1_OR), k::UART_S1_RDRF | k::UART_S1_OR);
  EXPECT_EQ(reg(k::UART_D), 0x13);
  EXPECT_EQ(reg(k::UART_S1) & k::UART_S1_RDRF, 0);
  EXPECT_EQ(sim::uart1().bytes_lost(), 1u);
}

TEST_F(Uart, ReceiverOffLosesBytes) {
  set(k::UART_C2, k::UART_C2_TE);
  board.uart_receive('a');
  EXPECT_EQ(reg(k::UART_S1) & k::UART_S1_RDRF, 0);
  EXPECT_EQ(sim::uart1().bytes_lost(), 1u);
}

TEST_F(Uart, ReceiveInterruptLineFollowsRdrfWhenEnabled) {
  constexpr unsigned kVector = 16 + sim::UartModel::kIrq;
  open_115200();
  board.uart_receive('a');
  EXPECT_FALSE(sim::nvic_model().pending(kVector));  // RIE clear
  set(k::UART_C2, k::UART_C2_TE | k::UART_C2_RE | (1u << 5));
  EXPECT_TRUE(sim::nvic_model().line(sim::UartModel::kIrq));
  EXPECT_TRUE(sim::nvic_model().pending(kVector));
  reg(k::UART_D);
  EXPECT_FALSE(sim::nvic_model().line(sim::UartModel::kIrq));
}

}  // namespace
