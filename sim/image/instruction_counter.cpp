#include "sim/image/instruction_counter.h"

namespace potlamp::sim::image {

InstructionCounter::InstructionCounter(std::vector<std::uint8_t> flash)
    : flash_(std::move(flash)), cache_(flash_.size() / 2 + 1, 0) {}

unsigned InstructionCounter::decode(const std::uint8_t *code, std::uint32_t size) {
  unsigned n = 0;
  for (std::uint32_t at = 0; at + 1 < size; ++n) {
    const unsigned halfword = code[at] | (code[at + 1] << 8);
    at += halfword >= 0xE800u ? 4 : 2;
  }
  return n;
}

// A block in flash is decoded once and remembered (by its first halfword, with its size).
unsigned InstructionCounter::count_new(const UnicornCore &core, std::uint32_t address, std::uint32_t size) {
  if (address + size > flash_.size() || address / 2 >= cache_.size())
    return count_elsewhere(core, address, size);
  const unsigned n = decode(flash_.data() + address, size) | (is_self_loop(address, size) ? kSelfLoop : 0u);
  cache_[address / 2] = (size << 16) | n;
  return n;
}

bool InstructionCounter::is_self_loop(std::uint32_t address, std::uint32_t size) const {
  return size == 2 && address + 2 <= flash_.size() && flash_[address] == 0xFE && flash_[address + 1] == 0xE7;
}

// Code in RAM (none in this firmware) is read from the core each time: it may have changed.
unsigned InstructionCounter::count_elsewhere(const UnicornCore &core, std::uint32_t address,
                                             std::uint32_t size) {
  std::vector<std::uint8_t> code(size);
  if (!core.read(address, code.data(), size)) return size / 2;
  return decode(code.data(), size);
}

}  // namespace potlamp::sim::image
