// The CMSDK APB UART0 of the mps2-an386 as a console device, transmit only.
#pragma once

#include "fio.h"

namespace potlamp::mps2 {

// The device record, named as the board's console channel.
IO_DEVICE_STRUCT_PTR cmsdk_uart_device();

}  // namespace potlamp::mps2
