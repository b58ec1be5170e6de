// Byte, halfword and word accesses to 32-bit registers: which bits an access touches. A byte or
// halfword access reads or writes its lanes of the register; the other lanes keep their value
// (and write-one-to-clear flags outside them stay set).
#pragma once

#include <cstdint>

namespace potlamp::sim {

struct Lanes {
  std::uint32_t value;  // the written value, moved to its lane
  std::uint32_t mask;   // the bits the access covers
};

inline Lanes write_lanes(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  if (bytes == 4) return {value, 0xFFFFFFFFu};
  const unsigned shift = 8 * (address & 3u);
  const std::uint32_t low = bytes == 2 ? 0xFFFFu : 0xFFu;
  return {(value & low) << shift, low << shift};
}

inline std::uint32_t read_lanes(std::uint32_t address, std::uint32_t word, unsigned bytes) {
  if (bytes == 4) return word;
  return (word >> (8 * (address & 3u))) & (bytes == 2 ? 0xFFFFu : 0xFFu);
}

// The register's new value after a plain write of `lanes`.
inline std::uint32_t merge(std::uint32_t old, Lanes lanes) {
  return (old & ~lanes.mask) | (lanes.value & lanes.mask);
}

}  // namespace potlamp::sim
