// The kernel's memory pool: first-fit blocks in address order over the region that the
// initialisation record names. Task descriptors and stacks come from here; nothing else does.
#include <cstdint>

#include "kernel_data.h"

namespace potlamp::kernel {
namespace {

struct Block {
  Block *next;       // next block in address order
  std::size_t size;  // bytes after this header
  std::size_t free;  // non-zero when free (word-sized to keep the header 16-byte multiple)
  std::size_t pad;
};
static_assert(sizeof(Block) % 16 == 0, "a header keeps the payload after it 16-aligned");

constexpr std::size_t kAlign = 16;
constexpr std::size_t round_up(std::size_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}

Block *first_block;

}  // namespace

void pool_init(void *start, void *end) {
  auto begin = (reinterpret_cast<std::uintptr_t>(start) + kAlign - 1) & ~std::uintptr_t{kAlign - 1};
  auto limit = reinterpret_cast<std::uintptr_t>(end) & ~std::uintptr_t{kAlign - 1};
  if (start == nullptr || limit <= begin + sizeof(Block)) {
    first_block = nullptr;
    return;
  }
  first_block = reinterpret_cast<Block *>(begin);
  *first_block = Block{nullptr, limit - begin - sizeof(Block), 1, 0};
}

void *pool_alloc(std::size_t size) {
  size = round_up(size == 0 ? 1 : size);
  for (Block *b = first_block; b != nullptr; b = b->next) {
    if (!b->free || b->size < size) continue;
    if (b->size >= size + sizeof(Block) + kAlign) {  // split off the rest
      auto *rest = reinterpret_cast<Block *>(reinterpret_cast<unsigned char *>(b + 1) + size);
      *rest = Block{b->next, b->size - size - sizeof(Block), 1, 0};
      b->next = rest;
      b->size = size;
    }
    b->free = 0;
    return b + 1;
  }
  return nullptr;
}

void pool_free(void *memory) {
  if (memory == nullptr) return;
  Block *target = static_cast<Block *>(memory) - 1;
  Block *previous = nullptr;
  for (Block *b = first_block; b != nullptr; previous = b, b = b->next) {
    if (b != target) continue;
    b->free = 1;
    if (b->next != nullptr && b->next->free) {  // merge with the following block
      b->size += sizeof(Block) + b->next->size;
      b->next = b->next->next;
    }
    if (previous != nullptr && previous->free) {  // and with the preceding one
      previous->size += sizeof(Block) + b->size;
      previous->next = b->next;
    }
    return;
  }
}

std::size_t pool_free_bytes() {
  std::size_t total = 0;
  for (Block *b = first_block; b != nullptr; b = b->next) {
    if (b->free) total += b->size;
  }
  return total;
}

}  // namespace potlamp::kernel
