// The few system calls the C and C++ run-time libraries may reference. Nothing in the image uses
// a heap, files or process exit, so each one refuses or stops.
#include <cerrno>
#include <cstddef>

#include "port.h"

extern "C" {

// No heap: an allocation anywhere fails rather than growing into the kernel's pool.
void *_sbrk(std::ptrdiff_t) {
  errno = ENOMEM;
  return reinterpret_cast<void *>(-1);
}

[[noreturn]] void _exit(int) {
  potlamp::port::halt(potlamp::port::HaltReason::firmware_exit);
}

// The image never exits, so destructors are never registered.
int atexit(void (*)()) {
  return 0;
}

[[noreturn]] void __cxa_pure_virtual() {
  potlamp::port::halt(potlamp::port::HaltReason::firmware_exit);
}
}
