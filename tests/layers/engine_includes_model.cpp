// Poses as the simulator's engine (sim/engine) and includes a peripheral model, which it must not see. The
// layer check compiles it with that layer's own include directories and expects the include to be refused.
#include "sim/k64/uart_model.h"
