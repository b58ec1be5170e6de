// The polled serial driver programs the UART, the pins and the baud rate that its record names,
// not the board's console settings: here UART1 on its other pins, PTE0 (transmit) and PTE1
// (receive), at 9600 baud.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver_task.h"
#include "drivers/serial_polled.h"
#include "k64/registers.h"
#include "sim/engine/machine.h"

using namespace potlamp;
using namespace potlamp::testing;
namespace k = potlamp::k64;

namespace {

constexpr sim::Nanoseconds ms = sim::kMillisecond;
constexpr unsigned kPortE = 4;

std::uint32_t read8(std::uint32_t address) {
  return sim::Machine::instance().read(address, 1);
}
std::uint32_t mux(std::uint32_t pcr) {
  return (sim::Machine::instance().read(pcr, 4) & k::PORT_PCR_MUX_MASK) >> k::PORT_PCR_MUX_SHIFT;
}

char queue[8];
const drivers::SerialPolledInit record = {
    .identifier = "ttyx:",
    .uart_base = k::UART1_BASE,
    .clock_gate = k::SIM_SCGC4,
    .clock_gate_bit = k::SIM_SCGC4_UART1,
    .rx_pcr = k::PORT_PCR(kPortE, 1),
    .tx_pcr = k::PORT_PCR(kPortE, 0),
    .pin_mux = 3,  // ALT3: UART1
    .module_clock_hz = 120'000'000,
    .baud_rate = 9600,
    .queue = queue,
    .queue_size = sizeof queue,
};

TEST(SerialRecord, TheDriverProgramsTheUartPinsAndBaudRateOfItsRecord) {
  MQX_FILE_PTR fd = nullptr;
  sim::Board &board = boot_task([&] {
    ASSERT_EQ(drivers::serial_polled_install(record), MQX_OK);
    fd = _io_fopen("ttyx:", 0);
    ASSERT_NE(fd, nullptr);
    _io_write(fd, "AB", 2);
  });
  const std::size_t before = board.console().size();
  ASSERT_TRUE(board.run_until([] { return task_body_done(); }, 100 * ms));
  board.run_until(board.now() + 10 * ms);

  EXPECT_EQ(mux(k::PORT_PCR(kPortE, 0)), 3u);
  EXPECT_EQ(mux(k::PORT_PCR(kPortE, 1)), 3u);
  // 120 MHz / (16 x 9600) = 781.25: SBR 781, BRFA 8 (8/32).
  EXPECT_EQ((read8(k::UART1_BASE + k::UART_BDH) & 0x1Fu) << 8 | read8(k::UART1_BASE + k::UART_BDL), 781u);
  EXPECT_EQ(read8(k::UART1_BASE + k::UART_C4) & 0x1Fu, 8u);

  const std::vector<sim::ConsoleByte> &sent = board.console();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before].byte, 'A');
  EXPECT_EQ(sent[before + 1].byte, 'B');
  // One 8N1 character at 9600 baud: 10 bits of 1/9600 s, about 1.04 ms.
  const sim::Nanoseconds character = sent[before + 1].t_ns - sent[before].t_ns;
  EXPECT_NEAR(static_cast<double>(character), 1e10 / 9600, 1e10 / 9600 / 100);
}

}  // namespace
