// Instructions in a basic block, from its address and size in bytes (the engine's block hook
// gives no count). Thumb code mixes 16- and 32-bit instructions: a first halfword from 0xE800 up
// starts a 32-bit one. Blocks in flash are decoded once and remembered.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/image/unicorn_core.h"

namespace potlamp::sim::image {

class InstructionCounter {
 public:
  // `flash` holds the image's flash bytes from address 0.
  explicit InstructionCounter(std::vector<std::uint8_t> flash);

  // Set in count()'s answer for a block that is a lone branch to itself in flash ("b ."): it
  // changes nothing but time. The count is the answer without it.
  static constexpr unsigned kSelfLoop = 0x8000u;

  // Called for every block the core runs: a remembered block is a load and a compare, and all
  // else is kept out of line (the block hook's own entry then saves no registers for it).
  unsigned count(const UnicornCore &core, std::uint32_t address, std::uint32_t size) {
    if (const std::uint32_t index = address / 2; index < cache_.size()) {
      const std::uint32_t entry = cache_[index];
      if (entry != 0 && (entry >> 16) == size) return entry & 0xFFFFu;
    }
    return count_new(core, address, size);
  }

  static unsigned decode(const std::uint8_t *code, std::uint32_t size);

 private:
  [[gnu::noinline]] unsigned count_new(const UnicornCore &core, std::uint32_t address, std::uint32_t size);
  unsigned count_elsewhere(const UnicornCore &core, std::uint32_t address, std::uint32_t size);

  std::vector<std::uint8_t> flash_;
  bool is_self_loop(std::uint32_t address, std::uint32_t size) const;

  std::vector<std::uint32_t> cache_;  // per halfword of flash: size << 16 | self loop | count, 0 unknown
};

}  // namespace potlamp::sim::image
