// The K64's address map as image mode lays it out: program flash, the two SRAM halves (one
// contiguous range), and the two ranges whose registers the board models serve.
#pragma once

#include <cstdint>

namespace potlamp::sim::image {

struct AddressRange {
  std::uint32_t base;
  std::uint32_t size;
  bool contains(std::uint32_t address, std::uint32_t bytes = 1) const {
    return address >= base && bytes <= size && address - base <= size - bytes;
  }
};

inline constexpr AddressRange kFlash{0x00000000u, 0x00100000u};       // 1 MB
inline constexpr AddressRange kSram{0x1FFF0000u, 0x00040000u};        // SRAM_L 64 KB + SRAM_U 192 KB
inline constexpr AddressRange kPeripherals{0x40000000u, 0x00100000u}; // AIPS-Lite and GPIO
inline constexpr AddressRange kSystemControl{0xE000E000u, 0x00001000u};

}  // namespace potlamp::sim::image
