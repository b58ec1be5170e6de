#include "sim/image/unicorn_core.h"

namespace potlamp::sim::image {

namespace {

constexpr std::array<int, 16> kCoreRegisterIds = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,       UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,       UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_APSR_NZCV};

}  // namespace

UnicornCore::UnicornCore() {
  check_engine(unicorn().open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
  check_engine(unicorn().ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_M4),
               "Cortex-M4 model");
}

UnicornCore::~UnicornCore() {
  if (uc_ != nullptr) unicorn().close(uc_);
}

std::uint32_t UnicornCore::reg(int id) const {
  std::uint32_t value = 0;
  unicorn().reg_read(uc_, id, &value);
  return value;
}

void UnicornCore::set_reg(int id, std::uint32_t value) {
  unicorn().reg_write(uc_, id, &value);
}

void UnicornCore::refresh_mode_flags() {
  set_reg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV));
}

bool UnicornCore::read(std::uint32_t address, void *to, std::size_t bytes) const {
  return unicorn().mem_read(uc_, address, to, bytes) == UC_ERR_OK;
}

bool UnicornCore::write(std::uint32_t address, const void *from, std::size_t bytes) {
  return unicorn().mem_write(uc_, address, from, bytes) == UC_ERR_OK;
}

UnicornCore::CoreRegisters UnicornCore::core_registers() const {
  CoreRegisters values{};
  std::array<void *, 16> pointers;
  for (std::size_t i = 0; i < values.size(); ++i) pointers[i] = &values[i];
  int ids[16];
  for (std::size_t i = 0; i < 16; ++i) ids[i] = kCoreRegisterIds[i];
  unicorn().reg_read_batch(uc_, ids, pointers.data(), 16);
  return values;
}

}  // namespace potlamp::sim::image
