// Poses as image mode (sim/image) and includes the kernel's own data, which it must not see. The layer check
// compiles it with that layer's own include directories and expects the include to be refused.
#include "kernel/kernel_data.h"
