/*
 * Gives the fixed text name of a PinDrive, or "?" for a value outside the enum.
 */
#include "sim/k64/pins.h"

namespace potlamp::sim {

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
