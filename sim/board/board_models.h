// Puts the board's peripheral models on the register bus (once per process; later calls do
// nothing). Board::reset() calls it before the machine's reset.
#pragma once

namespace potlamp::sim {

void install_models();

}  // namespace potlamp::sim
