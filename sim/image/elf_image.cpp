#include "sim/image/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/image/memory_map.h"

namespace potlamp::sim::image {

namespace {

std::string hex(std::uint32_t value) {
  // Ten characters and the NUL fit in the buffer for any 32-bit value.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Every offset and count in the file is outside input: each read is checked against its size.
class Reader {
 public:
  // Keeps a reference only, so the byte vector must outlive the reader.
  explicit Reader(const std::vector<std::uint8_t> &bytes) : bytes_(bytes) {}
  bool holds(std::uint64_t offset, std::uint64_t size) const {
    // Written as a subtraction because offset + size could wrap. In a 100-byte file, offset 90
    // with size 20 fails since only 10 bytes remain, and the first test keeps the subtraction from
    // going below zero.
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  template <typename T>
  T at(std::uint64_t offset) const {
    T value;
    // Copied out rather than cast in place, because a file offset need not be aligned for T.
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  // A NUL-terminated name inside [table, table + table_size), or "" when it runs out.
  std::string name(std::uint64_t table, std::uint64_t table_size, std::uint32_t index) const {
    if (index >= table_size || !holds(table, table_size)) return "";
    const char *begin = reinterpret_cast<const char *>(bytes_.data() + table + index);
    // The search for the NUL stops at the table's end, so an unterminated last name comes back cut
    // off there.
    const std::size_t room = table_size - index;
    return std::string(begin, strnlen(begin, room));
  }
  const std::uint8_t *data(std::uint64_t offset) const { return bytes_.data() + offset; }

 private:
  const std::vector<std::uint8_t> &bytes_;
};

// Returns false so that a bool function can store the reason and leave in one statement; parse()
// ignores the result and returns nullopt itself.
bool fail(std::string *error, const std::string &why) {
  *error = why;
  return false;
}

// A loadable segment's bytes must land in flash or SRAM, and its whole memory image too.
bool place_segment(const Reader &reader, const Elf32_Phdr &p, std::vector<LoadSegment> *out,
                   std::string *error) {
  if (p.p_filesz > p.p_memsz)
    return fail(error, "a loadable segment has more file bytes (" + std::to_string(p.p_filesz) +
                           ") than memory bytes (" + std::to_string(p.p_memsz) + ")");
  if (!reader.holds(p.p_offset, p.p_filesz))
    return fail(error, "a loadable segment's bytes lie beyond the end of the file (truncated?)");
  const std::uint64_t end = std::uint64_t{p.p_vaddr} + p.p_memsz;
  const bool in_flash = p.p_vaddr >= kFlash.base && p.p_vaddr < kFlash.base + kFlash.size;
  if (in_flash && end > kFlash.base + kFlash.size)
    return fail(error, "the image is larger than the 1 MB flash: a segment at " + hex(p.p_vaddr) +
                           " ends at " + hex(static_cast<std::uint32_t>(end - 1)) +
                           ", the flash at 0x000FFFFF");
  if (p.p_memsz > 0 && !kFlash.contains(p.p_vaddr, p.p_memsz) && !kSram.contains(p.p_vaddr, p.p_memsz))
    return fail(error, "a segment at " + hex(p.p_vaddr) + " (" + std::to_string(p.p_memsz) +
                           " bytes) lies outside the flash (0x00000000-0x000FFFFF) and the SRAM "
                           "(0x1FFF0000-0x2002FFFF)");
  if (p.p_filesz == 0) return true;
  // The bytes go where a flash programmer puts them: initialised data at its load address in
  // flash, from where the start-up code copies it.
  if (!kFlash.contains(p.p_paddr, p.p_filesz) && !kSram.contains(p.p_paddr, p.p_filesz)) {
    if (p.p_paddr < kFlash.base + kFlash.size)
      return fail(error, "the image is larger than the 1 MB flash: bytes loaded at " + hex(p.p_paddr) +
                             " run past 0x000FFFFF");
    return fail(error, "a segment loads at " + hex(p.p_paddr) + ", outside the flash and the SRAM");
  }
  out->push_back(
      {p.p_paddr, std::vector<std::uint8_t>(reader.data(p.p_offset), reader.data(p.p_offset) + p.p_filesz)});
  return true;
}

// The word at `address` of memory as loaded (segments written in order, a later one over an
// earlier one), if every one of its four bytes is loaded.
std::optional<std::uint32_t> loaded_word(const std::vector<LoadSegment> &segments, std::uint32_t address) {
  std::uint32_t word = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t at = address + i;
    std::optional<std::uint8_t> byte;
    for (const LoadSegment &s : segments)
      if (at >= s.address && at - s.address < s.bytes.size()) byte = s.bytes[at - s.address];
    if (!byte) return std::nullopt;
    word |= std::uint32_t{*byte} << (8 * i);
  }
  return word;
}

// Two segments whose bytes load at the same address: which one the memory holds would depend on
// the loader's order, so such a file is refused.
std::optional<std::string> overlap(const std::vector<LoadSegment> &segments) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [begin, end), sorted by begin
  for (const LoadSegment &s : segments) ranges.emplace_back(s.address, s.address + s.bytes.size());
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second)
      return "two loadable segments load bytes at the same addresses: " +
             hex(static_cast<std::uint32_t>(ranges[i - 1].first)) + "-" +
             hex(static_cast<std::uint32_t>(ranges[i - 1].second - 1)) + " and " +
             hex(static_cast<std::uint32_t>(ranges[i].first)) + "-" +
             hex(static_cast<std::uint32_t>(ranges[i].second - 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ElfImage> ElfImage::read(const std::string &path, std::string *error,
                                       const std::atomic<int> *stop) {
  const auto refuse = [&](const std::string &why) {
    *error = "'" + path + "': " + why;
    return std::nullopt;
  };
  // O_NONBLOCK: opening a FIFO does not wait for a writer; the file's type is checked on the
  // open descriptor before a byte is read, so what is read is what was checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot read '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return refuse(std::string("cannot read it: ") + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return refuse("is a directory, not an ELF file");
  if (!S_ISREG(status.st_mode))
    return refuse("is not a regular file (a device, a FIFO or a socket), not an ELF file");
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes)
    return refuse("is " + std::to_string(status.st_size) + " bytes, larger than any board image (at most " +
                  std::to_string(kMaxFileBytes) + ": the flash, the SRAM and 32 MB of headers, symbols and " +
                  "debug information)");

  // A bounded read of what fstat said; a file that grows meanwhile is read no further.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop != nullptr && stop->load() != 0) return refuse("loading stopped by a signal");
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 20);
    const ssize_t got = ::read(fd, bytes.data() + done, chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return refuse(std::string("cannot read it: ") + std::strerror(errno));
    if (got == 0) break;  // it shrank: the checks below see the bytes that are there
    done += static_cast<std::size_t>(got);
  }
  if (stop != nullptr && stop->load() != 0) return refuse("loading stopped by a signal");
  bytes.resize(done);
  auto image = parse(bytes, error);
  if (!image) *error = "'" + path + "': " + *error;
  return image;
}

std::optional<ElfImage> ElfImage::parse(const std::vector<std::uint8_t> &bytes, std::string *error) {
  const Reader reader(bytes);
  if (!reader.holds(0, sizeof(Elf32_Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    fail(error, "not an ELF file");
    return std::nullopt;
  }
  const auto header = reader.at<Elf32_Ehdr>(0);
  if (bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM) {
    fail(error, "not a 32-bit little-endian ARM ELF file");
    return std::nullopt;
  }
  if (header.e_type != ET_EXEC) {
    fail(error, "not an executable (a relocatable object or a shared library?)");
    return std::nullopt;
  }
  if (header.e_phentsize != sizeof(Elf32_Phdr) ||
      !reader.holds(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf32_Phdr))) {
    fail(error, "its program headers are missing or truncated");
    return std::nullopt;
  }

  ElfImage image;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto p = reader.at<Elf32_Phdr>(header.e_phoff + std::uint64_t{i} * sizeof(Elf32_Phdr));
    if (p.p_type == PT_LOAD && !place_segment(reader, p, &image.segments_, error)) return std::nullopt;
  }

  if (auto why = overlap(image.segments_)) {
    fail(error, *why);
    return std::nullopt;
  }
  const auto sp = loaded_word(image.segments_, kFlash.base);
  const auto pc = loaded_word(image.segments_, kFlash.base + 4);
  if (!sp || !pc) {
    fail(error, "no vector table at 0x00000000 (the initial stack pointer and the reset vector)");
    return std::nullopt;
  }
  // A full descending stack: the initial SP may be the end of SRAM itself.
  if (*sp <= kSram.base || *sp > kSram.base + kSram.size || (*sp & 3u) != 0) {
    fail(error, "the vector table's initial stack pointer " + hex(*sp) +
                    " is not a word-aligned address in SRAM (0x1FFF0004-0x20030000)");
    return std::nullopt;
  }
  if ((*pc & 1u) == 0 || !kFlash.contains(*pc & ~1u, 2)) {
    fail(error, "the vector table's reset vector " + hex(*pc) +
                    " is not a Thumb address in flash (odd, 0x00000001-0x000FFFFF)");
    return std::nullopt;
  }
  image.initial_sp_ = *sp;
  image.reset_pc_ = *pc & ~1u;

  // Symbols are optional (a stripped image runs; fault reports then name no function).
  if (header.e_shentsize == sizeof(Elf32_Shdr) &&
      reader.holds(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf32_Shdr))) {
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      const auto s = reader.at<Elf32_Shdr>(header.e_shoff + std::uint64_t{i} * sizeof(Elf32_Shdr));
      if (s.sh_type != SHT_SYMTAB || s.sh_entsize != sizeof(Elf32_Sym) || s.sh_link >= header.e_shnum)
        continue;
      const auto names =
          reader.at<Elf32_Shdr>(header.e_shoff + std::uint64_t{s.sh_link} * sizeof(Elf32_Shdr));
      if (!reader.holds(s.sh_offset, s.sh_size)) continue;
      for (std::uint64_t at = s.sh_offset; at + sizeof(Elf32_Sym) <= s.sh_offset + s.sh_size;
           at += sizeof(Elf32_Sym)) {
        const auto sym = reader.at<Elf32_Sym>(at);
        const unsigned type = ELF32_ST_TYPE(sym.st_info);
        if (type != STT_FUNC && type != STT_OBJECT) continue;
        std::string name = reader.name(names.sh_offset, names.sh_size, sym.st_name);
        if (name.empty()) continue;
        const bool function = type == STT_FUNC;
        image.symbols_.push_back(
            {function ? sym.st_value & ~1u : sym.st_value, sym.st_size, function, std::move(name)});
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> ElfImage::flash_bytes() const {
  std::vector<std::uint8_t> flash;
  for (const LoadSegment &s : segments_) {
    if (!kFlash.contains(s.address, static_cast<std::uint32_t>(s.bytes.size()))) continue;
    if (flash.size() < s.address + s.bytes.size()) flash.resize(s.address + s.bytes.size(), 0xFF);
    std::memcpy(flash.data() + s.address, s.bytes.data(), s.bytes.size());
  }
  return flash;
}

std::string ElfImage::function_at(std::uint32_t address) const {
  for (const Symbol &s : symbols_)
    if (s.function && address >= s.address && address - s.address < std::max<std::uint32_t>(s.size, 1))
      return s.name;
  return "";
}

std::optional<std::uint32_t> ElfImage::find_symbol(std::string_view prefix) const {
  // Searches data objects as well as functions, in table order, so a prefix shared by several
  // names gives the earliest of them.
  for (const Symbol &s : symbols_)
    if (std::string_view(s.name).starts_with(prefix)) return s.address;
  return std::nullopt;
}

std::optional<std::uint32_t> ElfImage::find_function(std::string_view name) const {
  for (const Symbol &s : symbols_)
    if (s.function && s.name == name) return s.address;
  return std::nullopt;
}

}  // namespace potlamp::sim::image
