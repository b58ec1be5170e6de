// Connects the board's wiring to the chip's models (see board_wiring.cpp).
#pragma once

namespace potlamp::sim {

void wire_board();

}  // namespace potlamp::sim
