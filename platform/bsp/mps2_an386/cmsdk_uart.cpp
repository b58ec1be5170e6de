// Polled transmit on the CMSDK APB UART0. With IO_SERIAL_TRANSLATION each "\n" goes out as
// "\r\n", as on the TWR-K64F120M's console, so both boards send the same bytes.
#include "cmsdk_uart.h"

#include "board_facts.h"
#include "hw/reg.h"
#include "port.h"

namespace {

namespace mps2 = potlamp::mps2;

constexpr std::uint32_t kUart0 = mps2::kConsoleUartBase;
constexpr std::uint32_t kData = kUart0 + 0x00u;
constexpr std::uint32_t kState = kUart0 + 0x04u;
constexpr std::uint32_t kCtrl = kUart0 + 0x08u;
constexpr std::uint32_t kBauddiv = kUart0 + 0x10u;
constexpr std::uint32_t kStateTxFull = 1u << 0;
constexpr std::uint32_t kCtrlTxEnable = 1u << 0;

void send(char c) {
  while ((potlamp::hw::read32(kState) & kStateTxFull) != 0) potlamp::port::spin();
  potlamp::hw::write32(kData, static_cast<unsigned char>(c));
}

int32_t uart_open(MQX_FILE_PTR, const char *, uint32_t) {
  potlamp::hw::write32(kBauddiv, mps2::kPeripheralClockHz / mps2::kConsoleBaudRate);
  potlamp::hw::write32(kCtrl, kCtrlTxEnable);
  return 0;
}

int32_t uart_close(MQX_FILE_PTR) {
  return 0;
}

int32_t uart_write(MQX_FILE_PTR fd, const char *data, int32_t length) {
  bool translate = (fd->FLAGS & IO_SERIAL_TRANSLATION) != 0;
  for (int32_t i = 0; i < length; ++i) {
    if (translate && data[i] == '\n') send('\r');
    send(data[i]);
  }
  return length;
}

IO_DEVICE_STRUCT device = {mps2::kConsoleChannel, uart_open, uart_close, nullptr, uart_write, nullptr};

}  // namespace

namespace potlamp::mps2 {

IO_DEVICE_STRUCT_PTR cmsdk_uart_device() {
  return &device;
}

}  // namespace potlamp::mps2
