// A board image read from an ELF file and checked before anything runs: a 32-bit little-endian
// ARM executable whose loadable bytes fit the flash and SRAM, with a vector table that starts
// the core in flash with its stack in SRAM. Keeps the function symbols for fault reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/image/memory_map.h"

namespace potlamp::sim::image {

// Bytes to place at `address` at reset (a loadable segment at its load address).
struct LoadSegment {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

struct Symbol {
  std::uint32_t address;  // Thumb bit cleared for functions
  std::uint32_t size;
  bool function;
  std::string name;
};

class ElfImage {
 public:
  // The largest file read: the flash and the SRAM's bytes, and room for the ELF headers, the
  // symbols and the debug information that a board image carries.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{kFlash.size} + kSram.size + (32u << 20);

  // Reads and checks the file; on failure says why in `error` (naming the file). Only a regular
  // file of at most kMaxFileBytes is read. `stop`, when given and set (by a signal handler),
  // abandons the read.
  static std::optional<ElfImage> read(const std::string &path, std::string *error,
                                      const std::atomic<int> *stop = nullptr);
  // The same checks on bytes in memory; `error` does not name a file.
  static std::optional<ElfImage> parse(const std::vector<std::uint8_t> &bytes, std::string *error);

  const std::vector<LoadSegment> &segments() const { return segments_; }
  std::uint32_t initial_sp() const { return initial_sp_; }
  std::uint32_t reset_pc() const { return reset_pc_; }  // Thumb bit cleared
  // The bytes of the image that lie in flash, from address 0 (0xFF between segments).
  std::vector<std::uint8_t> flash_bytes() const;

  // The function whose code holds `address`, or "" when no symbol covers it.
  std::string function_at(std::uint32_t address) const;
  // The address of the first symbol whose name starts with `prefix` (a mangled C++ name
  // without its parameter types), if any.
  std::optional<std::uint32_t> find_symbol(std::string_view prefix) const;
  // The address of the function named exactly `name`, if the image has one.
  std::optional<std::uint32_t> find_function(std::string_view name) const;

 private:
  std::vector<LoadSegment> segments_;
  std::vector<Symbol> symbols_;
  std::uint32_t initial_sp_ = 0;
  std::uint32_t reset_pc_ = 0;
};

}  // namespace potlamp::sim::image
