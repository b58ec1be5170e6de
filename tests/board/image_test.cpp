// The TWR-K64F120M image as the board sees it at reset: what fits where, the vector table, the
// flash configuration field, and no heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "board/elf_image.h"
#include "k64/memory_map.h"

namespace potlamp::test {
namespace {

// Checks the linked board image without running it, using the ELF file for sections and symbols
// and the raw binary for the bytes at fixed flash addresses. The fixture loads both before each
// test and skips the tests when there is no board build. Each test then compares addresses, sizes
// or table entries with the memory map, or looks for symbols that must not be linked in.
constexpr std::uint32_t kFlashEnd = k64::FLASH_START + k64::FLASH_SIZE;
constexpr std::uint32_t kRamStart = k64::SRAM_START;
constexpr std::uint32_t kRamEnd = k64::SRAM_END;
constexpr std::uint32_t kFlashBudget = 32 * 1024;
constexpr std::uint32_t kStaticRamBudget = 24 * 1024;
constexpr std::uint32_t kTaskMemory = 12 * 1024;  // the seven application stacks and descriptors

const std::string kBuildDir = POTLAMP_BOARD_BUILD_DIR;

class Image : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running. The minimum of 0x410 covers
  // the 16 bytes from 0x400 and also the vector table, whose last byte is at 0x197, so the tests
  // can index bin without checks of their own.
  void SetUp() override {
    if (!elf.valid()) GTEST_SKIP() << "no board build in " << kBuildDir << " (cmake --preset board)";
    std::ifstream in(kBuildDir + "/potlamp.bin", std::ios::binary);
    bin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GE(bin.size(), 0x410u) << "potlamp.bin ends before the flash configuration field";
  }

  std::uint32_t word_at(std::size_t offset) const {
    // Joins four bytes, lowest first. The top byte is cast before the shift because it would
    // otherwise be promoted to int, where a value of 0x80 or more reaches the sign bit.
    return bin[offset] | bin[offset + 1] << 8 | bin[offset + 2] << 16 |
           static_cast<std::uint32_t>(bin[offset + 3]) << 24;
  }
  // A missing symbol is recorded as a failure and read as 0, so the remaining checks still run.
  std::uint32_t symbol(const char *name) const {
    auto value = elf.symbol(name);
    EXPECT_TRUE(value.has_value()) << name;
    return value.value_or(0);
  }

  ElfImage elf{kBuildDir + "/potlamp.elf"};
  std::vector<unsigned char> bin;
};

TEST_F(Image, FitsItsFlashAndStaticRamWithTheKernelPoolAboveTheStaticData) {
  // potlamp.bin is the flash image from address 0 to its last byte, .data's initial values included.
  const auto flash = static_cast<std::uint32_t>(bin.size());
  std::uint32_t static_ram = 0;
  std::uint32_t static_end = kRamStart;
  for (const ElfSection &s : elf.sections()) {
    // Sections without SHF_ALLOC, such as debug data, take no memory on the board. The pool is
    // left out because it is measured separately by its start and end symbols.
    if ((s.flags & SHF_ALLOC) == 0 || s.size == 0 || s.name == ".kernel_pool") continue;
    const bool in_ram = s.address >= kRamStart;
    if (in_ram) {
      static_ram += s.size;
      // Keeps the highest end address seen, so the result does not depend on the order of the
      // sections.
      static_end = std::max(static_end, s.address + s.size);
      EXPECT_LE(s.address + s.size, kRamEnd) << s.name;
    } else {
      EXPECT_LE(s.address + s.size, kFlashEnd) << s.name;
    }
  }
  const std::uint32_t pool_start = symbol("__kernel_pool_start");
  const std::uint32_t pool_end = symbol("__kernel_pool_end");
  std::printf(
      "potlamp.elf: flash %u bytes (budget %u), static RAM %u bytes (budget %u), kernel pool %u bytes\n",
      flash, kFlashBudget, static_ram, kStaticRamBudget, pool_end - pool_start);

  EXPECT_LE(flash, kFlashBudget);
  EXPECT_LE(static_ram, kStaticRamBudget);
  EXPECT_GE(pool_start, static_end) << "the pool overlaps the static data";
  EXPECT_EQ(pool_start % 16, 0u);
  // The pool has to stop exactly 16 bytes short of the end of RAM.
  EXPECT_EQ(pool_end, kRamEnd - 16);
  EXPECT_GE(pool_end - pool_start, kTaskMemory);
}

TEST_F(Image, VectorTableStartsInSramAndFlashAndRoutesTheKernelsExceptions) {
  const auto table = elf.section(".isr_vector");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->address, 0u);
  // 102 entries of 4 bytes make 408 bytes.
  EXPECT_EQ(table->size, (16u + 86u) * 4u) << "16 system exceptions and the K64's 86 IRQs";

  const std::uint32_t initial_sp = word_at(0);
  EXPECT_GT(initial_sp, kRamStart);
  EXPECT_LE(initial_sp, kRamEnd);
  EXPECT_EQ(initial_sp % 8, 0u);
  EXPECT_EQ(initial_sp, symbol("__stack_top"));

  const std::uint32_t reset = word_at(4);
  EXPECT_EQ(reset & 1u, 1u) << "a Thumb address";
  EXPECT_LT(reset, kFlashEnd);
  // Setting bit 0 on the symbol's value makes the comparison hold whether or not the symbol table
  // already carries the Thumb bit.
  EXPECT_EQ(reset, symbol("potlamp_reset_handler") | 1u);

  const std::uint32_t dispatch = symbol("potlamp_irq_entry") | 1u;
  EXPECT_EQ(word_at(14 * 4), symbol("potlamp_pendsv_handler") | 1u) << "PendSV";
  // Vector 11 is SVCall and 15 is SysTick. From 16 on, the vector is the IRQ number plus 16, so
  // these are IRQs 0, 61, 73 and 85, the last one in the table. All of them must share one entry
  // point.
  for (unsigned vector : {11u, 15u, 16u, 77u, 89u, 101u}) {
    EXPECT_EQ(word_at(vector * 4), dispatch) << "vector " << vector;
  }
  // Starts at 2 because the stack pointer and the reset vector are checked above.
  for (unsigned vector = 2; vector < 16 + 86; ++vector) {
    const std::uint32_t entry = word_at(vector * 4);
    // The architecture reserves vectors 7 to 10 and 13. They must hold 0, and every other entry
    // must be filled.
    const bool reserved = (vector >= 7 && vector <= 10) || vector == 13;
    EXPECT_EQ(entry == 0, reserved) << "vector " << vector;
    if (!reserved) {
      EXPECT_EQ(entry & 1u, 1u) << "vector " << vector;
    }
  }
}

TEST_F(Image, FlashConfigurationFieldLeavesThePartUnsecured) {
  const unsigned char expected[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
  for (unsigned i = 0; i < 16; ++i) {
    // Comparing byte by byte lets a failure name the exact flash address.
    EXPECT_EQ(bin[0x400 + i], expected[i]) << "byte 0x" << std::hex << 0x400 + i;
  }
}

TEST_F(Image, LinksNoHeap) {
  // The linker pulls library functions in only when something refers to them, so finding one of
  // these names means that some code has begun to use the heap.
  for (const char *name : {"malloc", "_malloc_r", "free", "_sbrk_r", "_Znwj" /* operator new */}) {
    EXPECT_FALSE(elf.symbol(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace potlamp::test
