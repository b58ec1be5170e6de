// Board support of the mps2-an386 conformance image: its console on the CMSDK UART and the
// 25 MHz core clock. The kernel's initialisation record is the TWR-K64F120M's own
// (platform/bsp/twrk64f120m/init_struct.cpp).
#include "bsp.h"

#include "board.h"
#include "cmsdk_uart.h"

extern "C" _mqx_uint _bsp_init(void) {
  _io_dev_install(potlamp::mps2::cmsdk_uart_device());
  _io_open_standard_channel();
  return MQX_OK;
}

namespace potlamp::board {

std::uint32_t core_clock_hz() {
  return 25'000'000u;
}

}  // namespace potlamp::board
