#include "sim/k64/uart_model.h"

#include "k64/registers.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/k64/chip_wiring.h"
#include "sim/k64/clock_model.h"

namespace potlamp::sim {

namespace k = potlamp::k64;

namespace {

constexpr std::uint8_t kBdhSbrMask = 0x1Fu;
constexpr std::uint8_t kBdhSbns = 1u << 5;  // two stop bits
constexpr std::uint8_t kC1M = 1u << 4;      // nine data bits
constexpr std::uint8_t kC2Tie = 1u << 7;
constexpr std::uint8_t kC2Tcie = 1u << 6;
constexpr std::uint8_t kC2Rie = 1u << 5;
constexpr std::uint8_t kC4BrfaMask = 0x1Fu;
constexpr std::uint8_t kC4M10 = 1u << 5;
constexpr std::uint8_t kPfifoEnables = 0x88u;  // TXFE, RXFE
constexpr std::uint8_t kPfifoSizes = 0x22u;    // both FIFOs 8 words deep
constexpr std::uint8_t kCfifoRxFlush = 1u << 6;
constexpr std::uint8_t kCfifoTxFlush = 1u << 7;
constexpr std::uint8_t kSfifoTxEmpty = 1u << 7;
constexpr std::uint8_t kSfifoRxEmpty = 1u << 6;
constexpr unsigned kSfifo = 0x12u;
constexpr unsigned kTwfifo = 0x13u;
constexpr unsigned kTcfifo = 0x14u;
constexpr unsigned kRwfifo = 0x15u;
constexpr unsigned kC5 = 0x0Bu;

UartModel model;

}  // namespace

UartModel &uart1() {
  return model;
}

void UartModel::reset() {
  bdh_ = 0;
  bdl_ = 0x04;
  c1_ = c2_ = s2_ = c3_ = c4_ = c5_ = 0;
  pfifo_ = 0;
  cfifo_ = 0;
  rwfifo_ = 1;
  twfifo_ = 0;
  overrun_ = or_seen_ = false;
  buffered_ = shifting_ = shifting_preamble_ = false;
  buffer_ = shift_byte_ = 0;
  rx_head_ = rx_count_ = 0;
  last_rx_ = 0;
  irq_asserted_ = false;  // the NVIC's lines are reset with the machine
  bytes_lost_ = 0;
  char_ns_ = frame_time();
}

Nanoseconds UartModel::frame_time() const {
  const std::uint64_t sbr = (std::uint64_t(bdh_ & kBdhSbrMask) << 8) | bdl_;
  if (sbr == 0) return 0;  // SBR 0 stops the baud rate generator
  // One start bit, the data bits (a parity bit takes the place of the top data bit, as on the
  // K64: 8N1 and 7E1 frames have the same length), and one or two stop bits.
  std::uint64_t bits =
      1 + ((c1_ & kC1M) ? 9 : 8) + (((c1_ & kC1M) && (c4_ & kC4M10)) ? 1 : 0) + ((bdh_ & kBdhSbns) ? 2 : 1);
  // bit time = 16 * (SBR + BRFA / 32) / clock = (32 * SBR + BRFA) / (2 * clock), rounded to 1 ns.
  // UART0 and UART1 run from the system clock, which is the core clock.
  const std::uint64_t clock_hz = clock_model().core_clock_hz();
  if (clock_hz == 0) return 0;  // no clock yet (before the clock model's first reset)
  const std::uint64_t divisor32 = 32 * sbr + (c4_ & kC4BrfaMask);
  return (bits * divisor32 * 1'000'000'000 + clock_hz) / (2 * clock_hz);
}

void UartModel::receive(std::uint8_t byte) {
  if (!(c2_ & k::UART_C2_RE)) {
    ++bytes_lost_;
    return;
  }
  // Without RXFE the receiver keeps one byte, as the data register alone does.
  const unsigned capacity = (pfifo_ & k::UART_PFIFO_RXFE) ? kRxFifoDepth : 1;
  if (rx_count_ == capacity) {
    overrun_ = true;
    ++bytes_lost_;
    return;
  }
  rx_[(rx_head_ + rx_count_) % kRxFifoDepth] = byte;
  ++rx_count_;
  update_irq();
}

// One frame goes onto the line: a character, or the idle character (a frame of mark) that the
// transmitter sends when it is enabled.
void UartModel::start_shifting(bool preamble, std::uint8_t byte) {
  shifting_ = true;
  shifting_preamble_ = preamble;
  shift_byte_ = byte;
  Machine::instance().arm(frame_timer_, Machine::instance().now() + char_ns_);
}

void UartModel::frame_done(void *uart) {
  static_cast<UartModel *>(uart)->on_frame_done();
}

void UartModel::on_frame_done() {
  shifting_ = false;
  if (!shifting_preamble_) {
    chip_wiring().uart_sent(Machine::instance().now(), kNumber, shift_byte_);
  }
  // The buffered character follows without a gap.
  if (buffered_ && char_ns_ != 0) {
    buffered_ = false;
    start_shifting(false, buffer_);
  }
  update_irq();
}

void UartModel::update_irq() {
  if (!(c2_ & (kC2Tie | kC2Tcie | kC2Rie)) && !irq_asserted_) return;  // the common, polled case
  const bool tdre = !buffered_;
  const bool tc = !buffered_ && !shifting_;
  bool level = ((c2_ & kC2Tie) && tdre) || ((c2_ & kC2Tcie) && tc) || ((c2_ & kC2Rie) && rx_count_ > 0);
  if (level == irq_asserted_) return;
  irq_asserted_ = level;
  nvic_model().set_line(kIrq, level);
}

std::uint8_t UartModel::read_status() {
  const std::uint8_t s1 = (!buffered_ ? k::UART_S1_TDRE : 0) |
                          (!buffered_ && !shifting_ ? k::UART_S1_TC : 0) |
                          (rx_count_ > 0 ? k::UART_S1_RDRF : 0) | (overrun_ ? k::UART_S1_OR : 0);
  or_seen_ = overrun_;
  return s1;
}

std::uint8_t UartModel::read_register(unsigned offset) {
  switch (offset) {
    case k::UART_BDH:
      return bdh_;
    case k::UART_BDL:
      return bdl_;
    case k::UART_C1:
      return c1_;
    case k::UART_C2:
      return c2_;
    case k::UART_S1:
      return read_status();
    case k::UART_S2:
      return s2_;
    case k::UART_C3:
      return c3_;
    case k::UART_D: {
      if (rx_count_ > 0) {
        last_rx_ = rx_[rx_head_];
        rx_head_ = (rx_head_ + 1) % kRxFifoDepth;
        --rx_count_;
      }
      // Reading S1 and then D clears the overrun flag.
      if (or_seen_) overrun_ = or_seen_ = false;
      update_irq();
      return last_rx_;
    }
    case k::UART_C4:
      return c4_;
    case kC5:
      return c5_;
    case k::UART_PFIFO:
      return (pfifo_ & kPfifoEnables) | kPfifoSizes;
    case k::UART_CFIFO:
      return cfifo_;
    case kSfifo:
      return (!buffered_ ? kSfifoTxEmpty : 0) | (rx_count_ == 0 ? kSfifoRxEmpty : 0);
    case kTwfifo:
      return twfifo_;
    case kTcfifo:
      return buffered_ ? 1 : 0;
    case kRwfifo:
      return rwfifo_;
    case k::UART_RCFIFO:
      return static_cast<std::uint8_t>(rx_count_);
    default:
      return 0;
  }
}

// While enabled, a character goes straight onto an idle line, or else waits in the buffer (a
// write while the buffer is full is lost, as TDRE said).
void UartModel::write_data(std::uint8_t value) {
  if (!(c2_ & k::UART_C2_TE) || buffered_ || char_ns_ == 0) return;
  if (shifting_) {
    buffered_ = true;
    buffer_ = value;
  } else {
    start_shifting(false, value);
  }
  update_irq();
}

void UartModel::write_register(unsigned offset, std::uint8_t value) {
  switch (offset) {
    case k::UART_BDH:
      bdh_ = value;
      char_ns_ = frame_time();
      break;
    case k::UART_BDL:
      bdl_ = value;
      char_ns_ = frame_time();
      break;
    case k::UART_C1:
      c1_ = value;
      char_ns_ = frame_time();
      break;
    case k::UART_C2: {
      // Setting TE queues an idle character ahead of the first frame, so that a receiver sees
      // the line at mark for a whole frame before the first start bit.
      const bool enabling = !(c2_ & k::UART_C2_TE) && (value & k::UART_C2_TE);
      c2_ = value;
      if (enabling && !shifting_ && char_ns_ != 0) start_shifting(true, 0);
      update_irq();
      break;
    }
    case k::UART_S2:
      s2_ = value;
      break;
    case k::UART_C3:
      c3_ = value;
      break;
    case k::UART_D:
      write_data(value);
      break;
    case k::UART_C4:
      c4_ = value;
      char_ns_ = frame_time();
      break;
    case kC5:
      c5_ = value;
      break;
    case k::UART_PFIFO:
      pfifo_ = value & kPfifoEnables;
      break;
    case k::UART_CFIFO:
      if (value & kCfifoRxFlush) {
        rx_head_ = rx_count_ = 0;
        update_irq();
      }
      cfifo_ = value & static_cast<std::uint8_t>(~(kCfifoRxFlush | kCfifoTxFlush));
      break;
    case kTwfifo:
      twfifo_ = value;
      break;
    case kRwfifo:
      rwfifo_ = value;
      break;
    default:
      break;
  }
}

std::uint32_t UartModel::read(std::uint32_t address, unsigned bytes) {
  unsigned offset = address - kBase;
  // The polled console reads S1 two or three times a character: it skips the register switch.
  if (bytes == 1) return offset == k::UART_S1 ? read_status() : read_register(offset);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= std::uint32_t{read_register(offset + i)} << (8 * i);
  return value;
}

void UartModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  unsigned offset = address - kBase;
  if (bytes == 1) {
    const auto byte = static_cast<std::uint8_t>(value);
    return offset == k::UART_D ? write_data(byte) : write_register(offset, byte);
  }
  for (unsigned i = 0; i < bytes; ++i)
    write_register(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace potlamp::sim
