// Board support start-up, run by the kernel's initialisation task before any application task.
#include "bsp.h"
#include "serial_polled.h"

extern "C" _mqx_uint _bsp_init(void) {
  potlamp::drivers::serial_polled_install(BSP_DEFAULT_IO_CHANNEL);
  // Without a console the handles stay null and every print is dropped.
  _io_open_standard_channel();
  return MQX_OK;
}
