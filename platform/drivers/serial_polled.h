// Polled console driver on the K64's UART1 (PTC3 receive, PTC4 transmit), 115200 baud 8N1.
// Writes busy-wait on the transmitter; received bytes are kept in a 64-character queue that
// reads take from. Open modes: IO_SERIAL_XON_XOFF, IO_SERIAL_TRANSLATION, IO_SERIAL_ECHO.
#pragma once

#include "mqx.h"

namespace potlamp::drivers {

// Installs the driver as device `identifier` ("ttyb:"); the name must outlive the system.
// Returns the result of _io_dev_install (MQX_OK on success).
_mqx_uint serial_polled_install(const char *identifier);

}  // namespace potlamp::drivers
