// A board image is checked before anything runs: what is not a 32-bit little-endian ARM
// executable, or whose vector table would start the core outside flash or with its stack outside
// SRAM, or that does not fit the flash, is refused with a message that says why.
#include "sim/image/elf_image.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

using sim::image::ElfImage;

// The smallest image that passes: one loadable segment at 0 holding the vector table.
struct MinimalImage {
  Elf32_Ehdr header{};
  Elf32_Phdr segment{};
  std::uint32_t vectors[2] = {0x20001000u, 0x00000009u};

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
    segment.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    segment.p_vaddr = segment.p_paddr = 0;
    segment.p_filesz = segment.p_memsz = sizeof vectors;
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(sizeof header + sizeof segment + sizeof vectors);
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + sizeof header, &segment, sizeof segment);
    std::memcpy(out.data() + sizeof header + sizeof segment, vectors, sizeof vectors);
    return out;
  }
};

TEST(ElfImage, TheMinimalImageLoadsWithItsVectorTable) {
  std::string error;
  const auto image = ElfImage::parse(MinimalImage().bytes(), &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->initial_sp(), 0x20001000u);
  EXPECT_EQ(image->reset_pc(), 0x00000008u);  // the Thumb bit cleared
  ASSERT_EQ(image->segments().size(), 1u);
}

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
                "outside the flash"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.what); });

// The program refuses a bad image with exit 2 before anything runs: no console byte.
TEST(ElfRefusal, ThePotlampProgramExitsTwoAndRunsNothing) {
  MinimalImage image;
  image.vectors[0] = 0x10000000u;
  const std::string path = testing::TempDir() + "/bad_image.elf";
  {
    const std::vector<std::uint8_t> bytes = image.bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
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
