// Register accessors on the host: each access is a platform call, so pending exceptions are
// taken before and after it, then the access goes to the simulated board's bus.
#include "host_machine.h"
#include "hw/reg.h"

namespace potlamp::port {
void deliver_exceptions();
}

namespace potlamp::hw {

std::uint32_t read32(std::uint32_t address) {
  port::deliver_exceptions();
  std::uint32_t value = host_machine::bus_read(address, 4);
  port::deliver_exceptions();
  return value;
}

void write32(std::uint32_t address, std::uint32_t value) {
  port::deliver_exceptions();
  host_machine::bus_write(address, value, 4);
  port::deliver_exceptions();
}

std::uint8_t read8(std::uint32_t address) {
  port::deliver_exceptions();
  auto value = static_cast<std::uint8_t>(host_machine::bus_read(address, 1));
  port::deliver_exceptions();
  return value;
}

void write8(std::uint32_t address, std::uint8_t value) {
  port::deliver_exceptions();
  host_machine::bus_write(address, value, 1);
  port::deliver_exceptions();
}

}  // namespace potlamp::hw
