// The K64's address map as image mode lays it out: program flash, the two SRAM halves (one
// contiguous range), the two ranges whose registers the board models serve, and the debug
// blocks (ITM, DWT, FPB) that image mode serves itself.
#pragma once

#include <cstdint>

#include "cpu/cortex_m4_registers.h"
#include "k64/memory_map.h"

namespace potlamp::sim::image {

struct AddressRange {
  std::uint32_t base;
  std::uint32_t size;
  bool contains(std::uint32_t address, std::uint32_t bytes = 1) const {
    return address >= base && bytes <= size && address - base <= size - bytes;
  }
};

inline constexpr AddressRange kFlash{k64::FLASH_START, k64::FLASH_SIZE};
inline constexpr AddressRange kSram{k64::SRAM_START, k64::SRAM_SIZE};  // SRAM_L + SRAM_U
inline constexpr AddressRange kPeripherals{k64::PERIPHERAL_START, k64::PERIPHERAL_SIZE};
inline constexpr AddressRange kSystemControl{cortex_m4::SCS_START, cortex_m4::SCS_SIZE};
inline constexpr AddressRange kDebugBlocks{cortex_m4::DEBUG_START, cortex_m4::DEBUG_SIZE};  // ITM, DWT, FPB

}  // namespace potlamp::sim::image
