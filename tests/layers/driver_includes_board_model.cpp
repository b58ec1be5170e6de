// A driver source that reaches up into the board model. The layer check compiles it with the
// drivers' own include directories and expects the include to be refused.
#include "sim/k64/gpio_model.h"
