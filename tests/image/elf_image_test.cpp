// A board image is checked before anything runs: what is not a 32-bit little-endian ARM
// executable, or whose vector table would start the core outside flash or with its stack outside
// SRAM, or that does not fit the flash, is refused with a message that says why.
#include "sim/image/elf_image.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::image::ElfImage;

// The smallest image that passes: one loadable segment at 0 holding the vector table. A second
// segment, when `e_phnum` is raised to 2, holds `other_vectors`.
struct MinimalImage {
  Elf32_Ehdr header{};
  Elf32_Phdr segment{};
  Elf32_Phdr second{};
  std::uint32_t vectors[2] = {0x20001000u, 0x00000009u};
  std::uint32_t other_vectors[2] = {0x10000000u, 0x00000009u};

  static constexpr std::uint32_t kVectorsAt = sizeof(Elf32_Ehdr) + 2 * sizeof(Elf32_Phdr);

  MinimalImage() {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_ARM;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf32_Ehdr);
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = 1;
    segment.p_type = PT_LOAD;
    segment.p_offset = kVectorsAt;
    segment.p_vaddr = segment.p_paddr = 0;
    segment.p_filesz = segment.p_memsz = sizeof vectors;
    second = segment;
    second.p_offset = kVectorsAt + sizeof vectors;
    second.p_vaddr = second.p_paddr = 0x100;
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(kVectorsAt + sizeof vectors + sizeof other_vectors);
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + sizeof header, &segment, sizeof segment);
    std::memcpy(out.data() + sizeof header + sizeof segment, &second, sizeof second);
    std::memcpy(out.data() + kVectorsAt, vectors, sizeof vectors);
    std::memcpy(out.data() + kVectorsAt + sizeof vectors, other_vectors, sizeof other_vectors);
    return out;
  }
};

void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

TEST(ElfImage, TheMinimalImageLoadsWithItsVectorTable) {
  std::string error;
  const auto image = ElfImage::parse(MinimalImage().bytes(), &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->initial_sp(), 0x20001000u);
  EXPECT_EQ(image->reset_pc(), 0x00000008u);  // the Thumb bit cleared
  ASSERT_EQ(image->segments().size(), 1u);
}

// One way to break a valid image. `what` becomes part of the test's name, so it must be unique and
// made of letters and digits; `message` need only occur somewhere in the error.
struct Refusal {
  const char *what;
  std::function<void(MinimalImage &)> spoil;
  const char *message;
};

class ElfRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ElfRefusal, IsRefusedWithItsReason) {
  MinimalImage image;
  GetParam().spoil(image);
  std::string error;
  // The image was valid before spoil, so the refusal comes from that change alone, and the message
  // check shows it was refused for the intended reason.
  EXPECT_FALSE(ElfImage::parse(image.bytes(), &error).has_value());
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    BadImages, ElfRefusal,
    testing::Values(
        Refusal{"NotElf", [](MinimalImage &i) { i.header.e_ident[1] = 'X'; }, "not an ELF file"},
        Refusal{"Elf64", [](MinimalImage &i) { i.header.e_ident[EI_CLASS] = ELFCLASS64; },
                "not a 32-bit little-endian ARM ELF file"},
        Refusal{"BigEndian", [](MinimalImage &i) { i.header.e_ident[EI_DATA] = ELFDATA2MSB; },
                "not a 32-bit little-endian ARM ELF file"},
        Refusal{"X86", [](MinimalImage &i) { i.header.e_machine = EM_386; },
                "not a 32-bit little-endian ARM ELF file"},
        Refusal{"Relocatable", [](MinimalImage &i) { i.header.e_type = ET_REL; }, "not an executable"},
        Refusal{"HeadersBeyondTheFile", [](MinimalImage &i) { i.header.e_phnum = 40; }, "program headers"},
        Refusal{"BytesBeyondTheFile", [](MinimalImage &i) { i.segment.p_filesz = i.segment.p_memsz = 4096; },
                "beyond the end of the file"},
        Refusal{"StackBelowSram", [](MinimalImage &i) { i.vectors[0] = 0x10000000u; },
                "initial stack pointer"},
        Refusal{"StackAboveSram", [](MinimalImage &i) { i.vectors[0] = 0x20030004u; },
                "initial stack pointer"},
        Refusal{"ResetInRam", [](MinimalImage &i) { i.vectors[1] = 0x20000001u; }, "reset vector"},
        Refusal{"ResetNotThumb", [](MinimalImage &i) { i.vectors[1] = 0x00000008u; }, "reset vector"},
        Refusal{"LargerThanFlash", [](MinimalImage &i) { i.segment.p_memsz = 0x00100004u; },
                "larger than the 1 MB flash"},
        Refusal{"OutsideMemory", [](MinimalImage &i) { i.segment.p_vaddr = i.segment.p_paddr = 0x30000000u; },
                "outside the flash"},
        // The second segment loads over the first one's vector table: which stack pointer the
        // core would start with depends on the order, so the file is refused whole.
        Refusal{"OverlappingSegments",
                [](MinimalImage &i) {
                  i.header.e_phnum = 2;
                  i.second.p_vaddr = i.second.p_paddr = 4;
                },
                "two loadable segments load bytes at the same addresses: 0x00000000-0x00000007 and "
                "0x00000004-0x0000000B"},
        // The vector table's two words come from two segments: checked as loaded.
        Refusal{"StackFromTheSecondSegment",
                [](MinimalImage &i) {
                  i.header.e_phnum = 2;
                  i.segment.p_filesz = i.segment.p_memsz = 4;
                  i.segment.p_offset += 4;  // holds the reset vector only, loaded at 4
                  i.segment.p_vaddr = i.segment.p_paddr = 4;
                  i.second.p_filesz = i.second.p_memsz = 4;  // the bad stack pointer, at 0
                  i.second.p_vaddr = i.second.p_paddr = 0;
                },
                "initial stack pointer 0x10000000"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.what); });

TEST(ElfImage, AVectorTableSplitOverTwoSegmentsIsReadAsLoaded) {
  MinimalImage image;
  image.header.e_phnum = 2;
  image.segment.p_filesz = image.segment.p_memsz = 4;    // the stack pointer, at 0
  image.second.p_offset = MinimalImage::kVectorsAt + 4;  // the reset vector, at 4
  image.second.p_filesz = image.second.p_memsz = 4;
  image.second.p_vaddr = image.second.p_paddr = 4;
  std::string error;
  const auto loaded = ElfImage::parse(image.bytes(), &error);
  ASSERT_TRUE(loaded.has_value()) << error;
  EXPECT_EQ(loaded->initial_sp(), 0x20001000u);
  EXPECT_EQ(loaded->reset_pc(), 0x00000008u);
}

// Only a regular file of a board image's size is read, and nothing blocks: a directory, a
// device that never ends, a FIFO without a writer, a huge sparse file.
TEST(ElfImage, WhatIsNoRegularFileOfAnImagesSizeIsRefusedUnread) {
  const std::string dir = testing::TempDir();
  const std::string fifo = dir + "/image_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir + "/sparse_image.elf";
  {
    std::ofstream out(sparse, std::ios::binary);
    out.seekp(std::streamoff{2} << 30);  // 2 GiB of nothing
    out.put('\0');
  }
  const struct {
    std::string path;
    const char *message;
  } cases[] = {
      {dir, "is a directory"},
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {sparse, "is 2147483649 bytes, larger than any board image"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(ElfImage::read(c.path, &error).has_value()) << c.path;
    EXPECT_NE(error.find("'" + c.path + "': " + c.message), std::string::npos) << error;
  }
  // The host program says the same and exits 2 (a directory used to end it with an escaped
  // exception, /dev/zero to fill the memory, a FIFO to block).
  for (const auto &c : cases) {
    const ProgramResult run = run_program(POTLAMP_BIN, {"--image", c.path, "--for", "1s"}, 60);
    EXPECT_EQ(run.exit_code, 2) << c.path << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  ::unlink(fifo.c_str());
  ::unlink(sparse.c_str());
}

// A stop that a signal requested while the file is read abandons it.
TEST(ElfImage, AStopRequestedWhileReadingAbandonsTheImage) {
  const std::string path = testing::TempDir() + "/stopped_image.elf";
  write_file(path, MinimalImage().bytes());
  std::atomic<int> stop{1};
  std::string error;
  EXPECT_FALSE(ElfImage::read(path, &error, &stop).has_value());
  EXPECT_NE(error.find("loading stopped by a signal"), std::string::npos) << error;
  stop = 0;
  EXPECT_TRUE(ElfImage::read(path, &error, &stop).has_value()) << error;
}

// The program refuses a bad image with exit 2 before anything runs: no console byte.
TEST(ElfRefusal, ThePotlampProgramExitsTwoAndRunsNothing) {
  MinimalImage image;
  image.vectors[0] = 0x10000000u;
  const std::string path = testing::TempDir() + "/bad_image.elf";
  write_file(path, image.bytes());
  const ProgramResult run = run_program(POTLAMP_BIN, {"--image", path, "--for", "1s"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--image: '" + path + "': the vector table's initial stack pointer 0x10000000"),
            std::string::npos)
      << run.err;

  const ProgramResult missing = run_program(POTLAMP_BIN, {"--image", path + ".missing", "--for", "1s"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;

  // The fault plan acts on the host build's platform calls, which the image does not make.
  const ProgramResult fail =
      run_program(POTLAMP_BIN, {"--image", path, "--fail", "_task_create", "--for", "1s"});
  EXPECT_EQ(fail.exit_code, 2);
  EXPECT_NE(fail.err.find("--fail: not available with --image"), std::string::npos) << fail.err;
}

}  // namespace
}  // namespace potlamp::test
