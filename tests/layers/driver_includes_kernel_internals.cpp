// A driver source that reaches into the kernel's internals instead of the platform API. The
// layer check compiles it with the drivers' own include directories and expects the include to
// be refused.
#include "kernel_data.h"
