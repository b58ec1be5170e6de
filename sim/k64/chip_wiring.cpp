/*
 * Holds the pointer to the current listener; it is never null, so models need no check.
 */
#include "sim/k64/chip_wiring.h"

namespace potlamp::sim {

namespace {
ChipWiring unconnected;
ChipWiring *wiring = &unconnected;
}  // namespace

ChipWiring &chip_wiring() {
  return *wiring;
}

void connect_chip(ChipWiring *to) {
  wiring = to != nullptr ? to : &unconnected;
}

}  // namespace potlamp::sim
