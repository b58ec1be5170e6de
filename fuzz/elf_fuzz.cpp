// Fuzzes the ELF reader of image mode: any bytes give an image that passed every check or a
// refusal with a reason, never a crash, a hang or undefined behaviour. What is accepted keeps the
// promises the processor relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/image/elf_image.h"
#include "sim/image/memory_map.h"

using potlamp::sim::image::ElfImage;
using potlamp::sim::image::kFlash;
using potlamp::sim::image::kSram;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  const auto image = ElfImage::parse(bytes, &error);
  if (!image) {
    if (error.empty()) std::abort();
    return 0;
  }
  // Every loaded byte lies in flash or SRAM, and the core starts in flash with its stack in SRAM.
  for (const auto &s : image->segments()) {
    const auto n = static_cast<std::uint32_t>(s.bytes.size());
    if (s.bytes.size() != n || (!kFlash.contains(s.address, n) && !kSram.contains(s.address, n)))
      std::abort();
  }
  if (!kFlash.contains(image->reset_pc(), 2) || image->initial_sp() <= kSram.base ||
      image->initial_sp() > kSram.base + kSram.size)
    std::abort();
  (void)image->function_at(image->reset_pc());
  (void)image->find_symbol("main");
  return 0;
}
