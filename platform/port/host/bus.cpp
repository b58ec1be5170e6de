// Register accessors on the host: each access goes to the simulated board's bus and is a platform
// call, so the exceptions it made pending are taken right after it. (Every other way an exception
// becomes pending - time advancing, a handler returning, unmasking - ends by taking them too, so
// none is ever pending and deliverable when an access begins.)
#include "host_machine.h"
#include "hw/reg.h"

namespace potlamp::port {
void deliver_exceptions();
}

namespace potlamp::hw {

std::uint32_t read32(std::uint32_t address) {
  std::uint32_t value = host_machine::bus_read(address, 4);
  port::deliver_exceptions();
  return value;
}

void write32(std::uint32_t address, std::uint32_t value) {
  host_machine::bus_write(address, value, 4);
  port::deliver_exceptions();
}

std::uint8_t read8(std::uint32_t address) {
  auto value = static_cast<std::uint8_t>(host_machine::bus_read(address, 1));
  port::deliver_exceptions();
  return value;
}

void write8(std::uint32_t address, std::uint8_t value) {
  host_machine::bus_write(address, value, 1);
  port::deliver_exceptions();
}

}  // namespace potlamp::hw
