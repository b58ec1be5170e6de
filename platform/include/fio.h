// Formatted console output. printf is the platform's own formatter writing to the running task's
// standard output, so on the host it never touches the host program's stdout.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mqx_file MQX_FILE, *MQX_FILE_PTR;

#define IO_STDIN 0u
#define IO_STDOUT 1u
#define IO_STDERR 2u

// Open modes of the serial channel.
#define IO_SERIAL_XON_XOFF 0x01u
#define IO_SERIAL_TRANSLATION 0x02u
#define IO_SERIAL_ECHO 0x04u

#define IO_EOF (-1)

// A device driver: each call gets the open file. Returns follow the MQX I/O convention.
typedef struct io_device_struct {
  const char *IDENTIFIER;  // "ttyb:"
  int32_t (*IO_OPEN)(MQX_FILE_PTR fd, const char *open_name, uint32_t flags);
  int32_t (*IO_CLOSE)(MQX_FILE_PTR fd);
  int32_t (*IO_READ)(MQX_FILE_PTR fd, char *data, int32_t length);
  int32_t (*IO_WRITE)(MQX_FILE_PTR fd, const char *data, int32_t length);
  void *DRIVER_INIT_PTR;
} IO_DEVICE_STRUCT, *IO_DEVICE_STRUCT_PTR;

struct mqx_file {
  IO_DEVICE_STRUCT_PTR DEV_PTR;
  void *DEV_DATA_PTR;  // the driver's per-open state
  uint32_t FLAGS;      // open mode
  int32_t ERROR;
};

// Registers a device; the device record must outlive the system. Returns 0 (MQX_OK) on success.
uint32_t _io_dev_install(IO_DEVICE_STRUCT_PTR device);
MQX_FILE_PTR _io_fopen(const char *name, uint32_t flags);
int32_t _io_write(MQX_FILE_PTR fd, const char *data, int32_t length);
int32_t _io_read(MQX_FILE_PTR fd, char *data, int32_t length);
MQX_FILE_PTR _io_get_handle(uint32_t which);
// Sets the default handle that every task created afterwards inherits (and the caller's own).
MQX_FILE_PTR _io_set_handle(uint32_t which, MQX_FILE_PTR fd);

// Opens the initialisation record's IO_CHANNEL with its IO_OPEN_MODE and makes it the standard
// input, output and error of every task created afterwards. Null (handles left null, so every
// print is dropped) when the channel cannot be opened. For the board support's _bsp_init.
MQX_FILE_PTR _io_open_standard_channel(void);

int32_t _io_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int32_t _io_vprintf(const char *format, va_list args);
int32_t _io_vfprintf(MQX_FILE_PTR fd, const char *format, va_list args);
int32_t _io_fprintf(MQX_FILE_PTR fd, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The firmware's printf is the platform's. Only firmware units (the build marks their targets
// with POTLAMP_FIRMWARE) see this; host code keeps the C library's printf.
#ifdef POTLAMP_FIRMWARE
#define printf _io_printf
#endif

#ifdef __cplusplus
}
#endif
