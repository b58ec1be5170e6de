// Device table, open files and the standard handles that tasks inherit.
#include <cstring>

#include "kernel_data.h"

using namespace potlamp::kernel;

namespace {

constexpr unsigned kMaxDevices = 8;
constexpr unsigned kMaxFiles = 8;

IO_DEVICE_STRUCT_PTR devices[kMaxDevices];
MQX_FILE files[kMaxFiles];
bool file_in_use[kMaxFiles];

}  // namespace

namespace potlamp::kernel {

// Each start of the kernel begins with empty tables; on the host the same process starts it
// again and again, and must not inherit the files of the runs before.
void io_init() {
  for (IO_DEVICE_STRUCT_PTR &device : devices) device = nullptr;
  for (bool &in_use : file_in_use) in_use = false;
}

}  // namespace potlamp::kernel

extern "C" {

uint32_t _io_dev_install(IO_DEVICE_STRUCT_PTR device) {
  if (device == nullptr || device->IDENTIFIER == nullptr) return MQX_INVALID_PARAMETER;
  _int_disable();
  for (auto &slot : devices) {
    if (slot == device) {
      _int_enable();
      return MQX_OK;
    }
    if (slot == nullptr) {
      slot = device;
      _int_enable();
      return MQX_OK;
    }
  }
  _int_enable();
  return MQX_OUT_OF_MEMORY;
}

// Opens the device whose identifier begins `name` ("ttyb:" opens "ttyb:"). Null on failure.
MQX_FILE_PTR _io_fopen(const char *name, uint32_t flags) {
  if (name == nullptr) return nullptr;
  IO_DEVICE_STRUCT_PTR device = nullptr;
  for (IO_DEVICE_STRUCT_PTR d : devices) {
    if (d != nullptr && std::strncmp(name, d->IDENTIFIER, std::strlen(d->IDENTIFIER)) == 0) device = d;
  }
  if (device == nullptr) return nullptr;

  MQX_FILE_PTR fd = nullptr;
  _int_disable();
  for (unsigned i = 0; i < kMaxFiles && fd == nullptr; ++i) {
    if (!file_in_use[i]) {
      file_in_use[i] = true;
      fd = &files[i];
    }
  }
  _int_enable();
  if (fd == nullptr) return nullptr;

  *fd = MQX_FILE{device, nullptr, flags, 0};
  if (device->IO_OPEN != nullptr && device->IO_OPEN(fd, name, flags) != 0) {
    file_in_use[fd - files] = false;
    return nullptr;
  }
  return fd;
}

int32_t _io_write(MQX_FILE_PTR fd, const char *data_ptr, int32_t length) {
  if (fd == nullptr || fd->DEV_PTR == nullptr || fd->DEV_PTR->IO_WRITE == nullptr) return IO_EOF;
  return fd->DEV_PTR->IO_WRITE(fd, data_ptr, length);
}

int32_t _io_read(MQX_FILE_PTR fd, char *data_ptr, int32_t length) {
  if (fd == nullptr || fd->DEV_PTR == nullptr || fd->DEV_PTR->IO_READ == nullptr) return IO_EOF;
  return fd->DEV_PTR->IO_READ(fd, data_ptr, length);
}

MQX_FILE_PTR _io_get_handle(uint32_t which) {
  if (which > IO_STDERR) return nullptr;
  TaskDescriptor *td = data().active;
  return td != nullptr ? td->stdio[which] : data().default_stdio[which];
}

MQX_FILE_PTR _io_set_handle(uint32_t which, MQX_FILE_PTR fd) {
  if (which > IO_STDERR) return nullptr;
  MQX_FILE_PTR previous = data().default_stdio[which];
  data().default_stdio[which] = fd;
  if (data().active != nullptr) data().active->stdio[which] = fd;
  return previous;
}

MQX_FILE_PTR _io_open_standard_channel(void) {
  const MQX_INITIALIZATION_STRUCT *init = data().init;
  MQX_FILE_PTR console = _io_fopen(init->IO_CHANNEL, init->IO_OPEN_MODE);
  if (console != nullptr) {
    _io_set_handle(IO_STDIN, console);
    _io_set_handle(IO_STDOUT, console);
    _io_set_handle(IO_STDERR, console);
  }
  return console;
}

}  // extern "C"
