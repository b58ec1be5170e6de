#include "sim/image/unicorn_core.h"

#include <cassert>

namespace potlamp::sim::image {

namespace {

constexpr std::array<int, 16> kCoreRegisterIds = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,       UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,       UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_APSR_NZCV};

}  // namespace

UnicornCore::UnicornCore() : library_(unicorn()) {
  check_engine(library_.open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
  check_engine(library_.ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_M4), "Cortex-M4 model");
  // 4 KB pages, not the engine's 1 KB for ARM: a branch into another page is never linked to its
  // target, so with small pages many more go through the engine's lookup (4% of the firmware's
  // run). The engine doubles the size written (2.1.1); every region mapped is 4 KB aligned, so a
  // later engine that takes 2048 as it stands still works.
  check_engine(library_.ctl(uc_, UC_CTL_WRITE(UC_CTL_UC_PAGE_SIZE, 1), std::uint32_t{2048}), "page size");
}

UnicornCore::~UnicornCore() {
  if (uc_ != nullptr) library_.close(uc_);
}

// The engine takes the lists as non-const; it only reads the ids (and the values it writes).
void UnicornCore::read_regs(const int *ids, std::uint32_t *values, std::size_t count) const {
  assert(count <= RegisterWrites::kCapacity);
  std::array<void *, RegisterWrites::kCapacity> pointers;
  for (std::size_t i = 0; i < count; ++i) pointers[i] = &values[i];
  library_.reg_read_batch(uc_, const_cast<int *>(ids), pointers.data(), static_cast<int>(count));
}

void UnicornCore::write_regs(const RegisterWrites &writes) {
  std::array<void *, RegisterWrites::kCapacity> pointers;
  for (std::size_t i = 0; i < writes.size(); ++i)
    pointers[i] = const_cast<std::uint32_t *>(&writes.values()[i]);
  if (writes.size() != 0)
    library_.reg_write_batch(uc_, const_cast<int *>(writes.ids()), pointers.data(),
                             static_cast<int>(writes.size()));
}

void UnicornCore::refresh_mode_flags() {
  set_reg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV));
}

bool UnicornCore::read(std::uint32_t address, void *to, std::size_t bytes) const {
  return library_.mem_read(uc_, address, to, bytes) == UC_ERR_OK;
}

bool UnicornCore::write(std::uint32_t address, const void *from, std::size_t bytes) {
  return library_.mem_write(uc_, address, from, bytes) == UC_ERR_OK;
}

UnicornCore::CoreRegisters UnicornCore::core_registers() const {
  return regs(kCoreRegisterIds);
}

}  // namespace potlamp::sim::image
