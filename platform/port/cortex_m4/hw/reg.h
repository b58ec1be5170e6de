// Register accessors, board build: volatile accesses at the reference-manual addresses.
#pragma once

#include <cstdint>

namespace potlamp::hw {

inline std::uint32_t read32(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint32_t *>(address);
}
inline void write32(std::uint32_t address, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t *>(address) = value;
}
inline std::uint8_t read8(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint8_t *>(address);
}
inline void write8(std::uint32_t address, std::uint8_t value) {
  *reinterpret_cast<volatile std::uint8_t *>(address) = value;
}
// 16-bit registers (the watchdog's) exist only for the board's start-up code.
inline std::uint16_t read16(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint16_t *>(address);
}
inline void write16(std::uint32_t address, std::uint16_t value) {
  *reinterpret_cast<volatile std::uint16_t *>(address) = value;
}

inline void set_bits32(std::uint32_t address, std::uint32_t bits) {
  write32(address, read32(address) | bits);
}
inline void clear_bits32(std::uint32_t address, std::uint32_t bits) {
  write32(address, read32(address) & ~bits);
}

}  // namespace potlamp::hw
