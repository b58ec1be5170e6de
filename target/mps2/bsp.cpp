// Board support of the mps2-an386 conformance image: the kernel's initialisation record with the
// TWR-K64F120M's settings, its console on the CMSDK UART, and the 25 MHz core clock.
#include "bsp.h"

#include "cmsdk_uart.h"
#include "port.h"
#include "startup.h"

const MQX_INITIALIZATION_STRUCT MQX_init_struct = {
    BSP_DEFAULT_PROCESSOR_NUMBER,
    __kernel_pool_start,
    __kernel_pool_end,
    BSP_DEFAULT_INTERRUPT_STACK_SIZE,
    MQX_template_list,
    BSP_DEFAULT_MQX_HARDWARE_INTERRUPT_LEVEL_MAX,
    BSP_DEFAULT_MAX_MSGPOOLS,
    BSP_DEFAULT_MAX_MSGQS,
    BSP_DEFAULT_IO_CHANNEL,
    BSP_DEFAULT_IO_OPEN_MODE,
    nullptr,
    BSP_ALARM_FREQUENCY,
};

extern "C" _mqx_uint _bsp_init(void) {
  _io_dev_install(potlamp::mps2::cmsdk_uart_device());
  const MQX_INITIALIZATION_STRUCT *init = _mqx_get_initialization();
  MQX_FILE_PTR console = _io_fopen(init->IO_CHANNEL, init->IO_OPEN_MODE);
  if (console != nullptr) {
    _io_set_handle(IO_STDIN, console);
    _io_set_handle(IO_STDOUT, console);
    _io_set_handle(IO_STDERR, console);
  }
  return MQX_OK;
}

namespace potlamp::board {

std::uint32_t core_clock_hz() {
  return 25'000'000u;
}

}  // namespace potlamp::board
