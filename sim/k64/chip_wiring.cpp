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

const char *pin_drive_name(PinDrive drive) {
  switch (drive) {
    case PinDrive::low:
      return "low";
    case PinDrive::high:
      return "high";
    case PinDrive::release:
      return "release";
  }
  return "?";
}

}  // namespace potlamp::sim
