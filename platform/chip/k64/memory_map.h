// K64 (MK64FN1M0) memory map: 1 MB program flash at 0, 256 KB SRAM from 0x1FFF0000
// (SRAM_L, 64 KB below 0x20000000, and SRAM_U, 192 KB above it, used as one range), the
// peripherals from 0x40000000 to 0x400FFFFF. memory.ld gives the linker the same ranges.
#pragma once

#include <cstdint>

namespace potlamp::k64 {

inline constexpr std::uint32_t FLASH_START = 0x00000000u;
inline constexpr std::uint32_t FLASH_SIZE = 1024u * 1024u;
inline constexpr std::uint32_t SRAM_L_START = 0x1FFF0000u;
inline constexpr std::uint32_t SRAM_U_START = 0x20000000u;
inline constexpr std::uint32_t SRAM_START = SRAM_L_START;
inline constexpr std::uint32_t SRAM_SIZE = 256u * 1024u;
inline constexpr std::uint32_t SRAM_END = SRAM_START + SRAM_SIZE;
inline constexpr std::uint32_t PERIPHERAL_START = 0x40000000u;  // the two peripheral bridges, then GPIO
inline constexpr std::uint32_t PERIPHERAL_SIZE = 0x00100000u;

static_assert(SRAM_U_START - SRAM_L_START == 64u * 1024u, "SRAM_L is 64 KB");

}  // namespace potlamp::k64
