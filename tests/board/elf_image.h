// Reads a 32-bit little-endian ELF file: its allocated sections and its symbols.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace potlamp::test {

// Loads a whole ELF file into memory and answers questions about its sections and symbols by name.
// The constructor checks the file's identity, copies out the section headers and remembers the
// symbol table with its string table, which later symbol lookups scan. Reads go through two
// helpers that check the offset against the file size, so a truncated file yields zeros or short
// names. Structures are copied byte for byte, so the host must be little-endian as well.
struct ElfSection {
  std::string name;
  std::uint32_t type;
  std::uint32_t flags;
  std::uint32_t address;
  std::uint32_t size;
};

class ElfImage {
 public:
  // Empty (valid() false) when the file is missing or not a 32-bit ELF file.
  explicit ElfImage(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size test has to come first, since the other two read bytes that a shorter file does not
    // have.
    if (bytes_.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0 ||
        bytes_[EI_CLASS] != ELFCLASS32) {
      // Emptying the bytes is what makes valid() return false.
      bytes_.clear();
      return;
    }
    const auto header = at<Elf32_Ehdr>(0);
    // Section names are offsets into this one section's text, so its header is needed before the
    // loop.
    const auto names = at<Elf32_Shdr>(header.e_shoff + header.e_shstrndx * sizeof(Elf32_Shdr));
    std::vector<Elf32_Shdr> headers;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      const auto s = at<Elf32_Shdr>(header.e_shoff + i * sizeof(Elf32_Shdr));
      headers.push_back(s);
      sections_.push_back(
          {text_at(names.sh_offset + s.sh_name), s.sh_type, s.sh_flags, s.sh_addr, s.sh_size});
      if (s.sh_type == SHT_SYMTAB) symtab_ = s;
    }
    // Without a symbol table sh_link is 0 and this picks an unrelated header, but symbol() then
    // makes no pass because sh_size is 0 too.
    if (symtab_.sh_link < headers.size()) strtab_ = headers[symtab_.sh_link];  // the symbols' names
  }

  bool valid() const { return !bytes_.empty(); }
  const std::vector<ElfSection> &sections() const { return sections_; }

  std::optional<ElfSection> section(const std::string &name) const {
    for (const ElfSection &s : sections_) {
      if (s.name == name) return s;
    }
    return std::nullopt;
  }

  // Scans from the start and returns the first match, with its value exactly as stored.
  std::optional<std::uint32_t> symbol(const std::string &name) const {
    for (std::uint32_t offset = 0; offset + sizeof(Elf32_Sym) <= symtab_.sh_size;
         offset += sizeof(Elf32_Sym)) {
      const auto sym = at<Elf32_Sym>(symtab_.sh_offset + offset);
      if (text_at(strtab_.sh_offset + sym.st_name) == name) return sym.st_value;
    }
    return std::nullopt;
  }

 private:
  template <typename T>
  T at(std::size_t offset) const {
    T value{};
    // Copying avoids a misaligned access, as offsets in the file need not suit T. Past the end,
    // the zeroed value is returned.
    if (offset + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  std::string text_at(std::size_t offset) const {
    std::string text;
    while (offset < bytes_.size() && bytes_[offset] != '\0') text += static_cast<char>(bytes_[offset++]);
    return text;
  }

  std::vector<unsigned char> bytes_;
  std::vector<ElfSection> sections_;
  Elf32_Shdr symtab_{};
  Elf32_Shdr strtab_{};
};

}  // namespace potlamp::test
