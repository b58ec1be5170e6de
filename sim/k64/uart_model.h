// The K64's UART1 (0x4006B000) as the console: 8-bit registers, the baud rate generator clocked
// by the 120 MHz core clock, a transmitter with its one-character buffer in front of the shift
// register (the data register takes the next character as soon as the previous one starts to
// shift out; TC comes back when the line is idle), an idle character sent whenever TE is set, an
// 8-deep receive FIFO fed by the terminal, and the status interrupt.
// Every character sent is recorded with the time it finished and reported to the observers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "k64/interrupts.h"
#include "k64/registers.h"
#include "sim/engine/machine.h"

namespace potlamp::sim {

class UartModel final : public Peripheral {
 public:
  static constexpr std::uint32_t kBase = k64::UART1_BASE;
  static constexpr std::uint32_t kSize = 0x1000u;
  static constexpr unsigned kIrq = k64::irq_of(k64::INT_UART1_RX_TX);
  static constexpr unsigned kRxFifoDepth = 8;
  static constexpr unsigned kNumber = 1;  // UART1

  UartModel() { reset(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // A byte from the terminal arrives now (it is lost while the receiver is off or the FIFO full).
  void receive(std::uint8_t byte);

  // Duration of one character with the current baud and frame settings (0: generator stopped).
  Nanoseconds character_time() const { return char_ns_; }
  // Receive-side losses: bytes that found the receiver off or the FIFO full.
  std::uint64_t bytes_lost() const { return bytes_lost_; }

 private:
  std::uint8_t read_register(unsigned offset);
  std::uint8_t read_status();           // S1
  void write_data(std::uint8_t value);  // D
  void write_register(unsigned offset, std::uint8_t value);
  void start_shifting(bool preamble, std::uint8_t byte);
  static void frame_done(void *uart);
  void on_frame_done();
  void update_irq();

  // Registers by offset; S1 and the FIFO counters are computed.
  std::uint8_t bdh_, bdl_, c1_, c2_, s2_, c3_, c4_, c5_, pfifo_, cfifo_, rwfifo_, twfifo_;
  bool overrun_, or_seen_;  // or_seen_: S1 read with OR set, so a D read clears OR
  // The transmitter: the buffer behind D, and the frame on the line (a character or the idle
  // preamble). TDRE is !buffered_, TC is !buffered_ && !shifting_.
  bool buffered_;
  std::uint8_t buffer_;
  bool shifting_;
  bool shifting_preamble_;
  std::uint8_t shift_byte_;
  std::array<std::uint8_t, kRxFifoDepth> rx_{};
  unsigned rx_head_, rx_count_;
  std::uint8_t last_rx_;
  bool irq_asserted_;
  std::uint64_t bytes_lost_;
  // The frame length that the baud and frame settings give, worked out when they change.
  Nanoseconds frame_time() const;
  Nanoseconds char_ns_;
  Machine::Timer frame_timer_{&UartModel::frame_done, this};  // armed while a frame is on the line
};

UartModel &uart1();

}  // namespace potlamp::sim
