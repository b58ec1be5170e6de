// Poses as the simulated board (sim/host, the top of sim/) and includes the host program, which it must not
// see. The layer check compiles it with that layer's own include directories and expects the include to be
// refused.
#include "outputs/trace_writer.h"
