// A kernel source that reaches up into the board model. The layer check compiles it with the
// kernel's own include directories and expects the include to be refused.
#include "sim/board/board.h"
