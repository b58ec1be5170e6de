// Board support of the mps2-an386 conformance image: its console on the CMSDK UART and the
// 25 MHz core clock.
#include "board.h"
#include "board_facts.h"
#include "bsp.h"
#include "cmsdk_uart.h"

extern "C" _mqx_uint _bsp_init(void) {
  _io_dev_install(potlamp::mps2::cmsdk_uart_device());
  _io_open_standard_channel();
  return MQX_OK;
}

namespace potlamp::board {

std::uint32_t core_clock_hz() {
  return mps2::kCoreClockHz;
}

}  // namespace potlamp::board
