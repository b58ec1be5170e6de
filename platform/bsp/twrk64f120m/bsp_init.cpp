// Board support start-up, run by the kernel's initialisation task before any application task.
#include "bsp.h"
#include "drivers/serial_polled.h"

extern "C" _mqx_uint _bsp_init(void) {
  potlamp::drivers::serial_polled_install(BSP_DEFAULT_IO_CHANNEL);
  const MQX_INITIALIZATION_STRUCT *init = _mqx_get_initialization();
  MQX_FILE_PTR console = _io_fopen(init->IO_CHANNEL, init->IO_OPEN_MODE);
  // Without a console the handles stay null and every print is dropped.
  if (console != nullptr) {
    _io_set_handle(IO_STDIN, console);
    _io_set_handle(IO_STDOUT, console);
    _io_set_handle(IO_STDERR, console);
  }
  return MQX_OK;
}
