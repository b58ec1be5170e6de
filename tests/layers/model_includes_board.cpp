// Poses as a chip model (sim/k64) and includes the board around the chip, which it must not see. The layer
// check compiles it with that layer's own include directories and expects the include to be refused.
#include "sim/board/board.h"
