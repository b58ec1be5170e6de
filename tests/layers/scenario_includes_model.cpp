// Poses as the scenario layer (sim/scenario) and includes a chip model's internals, which it must not see.
// The layer check compiles it with that layer's own include directories and expects the include to be
// refused.
#include "sim/k64/gpio_model.h"
