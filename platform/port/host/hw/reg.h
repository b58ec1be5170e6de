// Register accessors, host build: every access is a call into the simulated board's bus.
#pragma once

#include <cstdint>

namespace potlamp::hw {

std::uint32_t read32(std::uint32_t address);
void write32(std::uint32_t address, std::uint32_t value);
std::uint8_t read8(std::uint32_t address);
void write8(std::uint32_t address, std::uint8_t value);

// Read-modify-write helpers; callers make them indivisible where other contexts share the register.
inline void set_bits32(std::uint32_t address, std::uint32_t bits) {
  write32(address, read32(address) | bits);
}
inline void clear_bits32(std::uint32_t address, std::uint32_t bits) {
  write32(address, read32(address) & ~bits);
}

}  // namespace potlamp::hw
