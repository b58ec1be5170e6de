#include "serial_polled.h"

#include <cstdint>
#include <initializer_list>

#include "hw/reg.h"
#include "k64/registers.h"
#include "port.h"

namespace potlamp::drivers {

namespace {

namespace k = potlamp::k64;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

struct SerialState {
  const SerialPolledInit *init;
  std::uint32_t s1;  // the UART's status and data registers
  std::uint32_t d;
  bool configured;
  bool held;  // an XOFF came and no XON yet: output waits
  unsigned head;
  unsigned count;
};

SerialState state;

// Moves every byte waiting in the UART into the queue, acting on flow control characters.
// Called inside a critical section with S1 just read (several tasks may print and read at once);
// returns S1 as it is afterwards.
std::uint8_t drain_receiver(std::uint8_t s1, std::uint32_t flags) {
  while (s1 & k::UART_S1_RDRF) {
    char c = static_cast<char>(hw::read8(state.d));
    if ((flags & IO_SERIAL_XON_XOFF) && c == kXoff) {
      state.held = true;
    } else if ((flags & IO_SERIAL_XON_XOFF) && c == kXon) {
      state.held = false;
    } else if (state.count < state.init->queue_size) {
      state.init->queue[(state.head + state.count) % state.init->queue_size] = c;
      ++state.count;
    }  // a full queue drops the byte
    s1 = hw::read8(state.s1);
  }
  return s1;
}

void poll_receiver(std::uint32_t flags) {
  _int_disable();
  drain_receiver(hw::read8(state.s1), flags);
  _int_enable();
}

// Each poll drains the receiver first, so an XOFF stops the very next character; then, unless
// output is held, the character goes out once the transmitter is empty. Testing TDRE and writing
// D in one critical section keeps a task that preempts us from taking the transmitter between;
// a poll that finds nothing to do needs no critical section.
void put_raw(char c, std::uint32_t flags) {
  for (;;) {
    std::uint8_t s1 = hw::read8(state.s1);
    if ((s1 & k::UART_S1_RDRF) || (!state.held && (s1 & k::UART_S1_TDRE))) {
      _int_disable();
      s1 = drain_receiver(hw::read8(state.s1), flags);
      if (!state.held && (s1 & k::UART_S1_TDRE)) {
        hw::write8(state.d, static_cast<std::uint8_t>(c));
        _int_enable();
        return;
      }
      _int_enable();
      continue;  // held by what was just drained, or the transmitter was taken meanwhile
    }
    port::spin();
  }
}

void put_char(char c, std::uint32_t flags) {
  if (c == '\n' && (flags & IO_SERIAL_TRANSLATION)) put_raw('\r', flags);
  put_raw(c, flags);
}

bool take_queued(char *c) {
  _int_disable();
  bool got = state.count > 0;
  if (got) {
    *c = state.init->queue[state.head];
    state.head = (state.head + 1) % state.init->queue_size;
    --state.count;
  }
  _int_enable();
  return got;
}

void configure_uart() {
  const SerialPolledInit &init = *state.init;
  const std::uint32_t divisor32 = serial_divisor32(init.module_clock_hz, init.baud_rate);
  const std::uint32_t sbr = divisor32 / 32;
  const std::uint32_t brfa = divisor32 % 32;
  _int_disable();
  hw::write32(init.clock_gate, hw::read32(init.clock_gate) | init.clock_gate_bit);
  for (std::uint32_t pcr_address : {init.rx_pcr, init.tx_pcr}) {
    std::uint32_t pcr = hw::read32(pcr_address);
    // ISF is write-one-to-clear: never write back a pending flag.
    pcr &= ~(k::PORT_PCR_MUX_MASK | k::PORT_PCR_ISF);
    hw::write32(pcr_address, pcr | (init.pin_mux << k::PORT_PCR_MUX_SHIFT));
  }
  _int_enable();
  const std::uint32_t base = init.uart_base;
  hw::write8(base + k::UART_C2, 0);  // transmitter and receiver off while the format changes
  hw::write8(base + k::UART_BDH, static_cast<std::uint8_t>((sbr >> 8) & 0x1Fu));
  hw::write8(base + k::UART_BDL, static_cast<std::uint8_t>(sbr & 0xFFu));
  hw::write8(base + k::UART_C4, static_cast<std::uint8_t>(brfa));
  hw::write8(base + k::UART_C1, 0);  // 8 data bits, no parity
  // Bytes are taken from the receiver only while a task prints or reads. Without its FIFO the
  // UART keeps one byte and drops the rest, so an XON that follows an XOFF between two prints
  // would be lost and the console held for good; the FIFO keeps eight.
  hw::write8(base + k::UART_PFIFO, k::UART_PFIFO_RXFE);
  hw::write8(base + k::UART_C2, k::UART_C2_TE | k::UART_C2_RE);
}

int32_t serial_open(MQX_FILE_PTR fd, const char *, uint32_t flags) {
  if (!state.configured) {
    configure_uart();
    state.configured = true;
  }
  fd->DEV_DATA_PTR = &state;
  fd->FLAGS = flags;
  return MQX_OK;
}

int32_t serial_close(MQX_FILE_PTR) {
  return MQX_OK;
}

int32_t serial_write(MQX_FILE_PTR fd, const char *data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) put_char(data[i], fd->FLAGS);
  return length;
}

int32_t serial_read(MQX_FILE_PTR fd, char *data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    char c;
    for (;;) {
      poll_receiver(fd->FLAGS);
      if (take_queued(&c)) break;
      port::spin();
    }
    data[i] = c;
    if (fd->FLAGS & IO_SERIAL_ECHO) put_char(c, fd->FLAGS);
  }
  return length;
}

IO_DEVICE_STRUCT device;

}  // namespace

_mqx_uint serial_polled_install(const SerialPolledInit &init) {
  // Installed once per start of the kernel: begin from a closed, empty device.
  state = SerialState{};
  state.init = &init;
  state.s1 = init.uart_base + k::UART_S1;
  state.d = init.uart_base + k::UART_D;
  device = IO_DEVICE_STRUCT{init.identifier, serial_open, serial_close, serial_read, serial_write, nullptr};
  return _io_dev_install(&device);
}

}  // namespace potlamp::drivers
