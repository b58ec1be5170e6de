// What image mode relies on in the Unicorn engine, measured on 2.1.1 (2.0.1 behaved the same in
// every case here): each fact has its test, so an engine that behaves otherwise fails here, by
// name, before image mode misbehaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/image/unicorn_core.h"
#include "sim/image/unicorn_library.h"

namespace potlamp::test {
namespace {

using sim::image::unicorn;

constexpr std::uint32_t kCode = 0x1000;
constexpr std::uint32_t kRam = 0x20000000;
constexpr std::uint32_t kMmio = 0x40000000;

class Engine : public testing::Test {
 protected:
  void SetUp() override { open(UC_MODE_THUMB); }
  void TearDown() override { unicorn().close(uc_); }

  void open(uc_mode mode) {
    if (uc_ != nullptr) unicorn().close(uc_);
    ASSERT_EQ(unicorn().open(UC_ARCH_ARM, mode, &uc_), UC_ERR_OK);
    ASSERT_EQ(unicorn().ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
    unicorn().mem_map(uc_, 0, 0x10000, UC_PROT_ALL);
    unicorn().mem_map(uc_, kRam, 0x10000, UC_PROT_ALL);
    unicorn().mmio_map(uc_, kMmio, 0x1000, on_read, this, on_write, this);
    uc_hook hook;
    unicorn().hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0);
    unicorn().hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0);
    set(UC_ARM_REG_SP, kRam + 0x8000);
  }
  void code(const std::vector<std::uint16_t> &halfwords, std::uint32_t at = kCode) {
    unicorn().mem_write(uc_, at, halfwords.data(), 2 * halfwords.size());
  }
  uc_err run(std::uint32_t from, std::uint32_t until) {
    return unicorn().emu_start(uc_, from | 1u, until, 1'000'000, 0);
  }
  std::uint32_t reg(int id) {
    std::uint32_t value = 0;
    unicorn().reg_read(uc_, id, &value);
    return value;
  }
  void set(int id, std::uint32_t value) { unicorn().reg_write(uc_, id, &value); }
  void refresh_flags() { set(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV)); }

  static void on_interrupt(uc_engine *uc, std::uint32_t intno, void *user) {
    auto *self = static_cast<Engine *>(user);
    self->interrupts_.push_back(intno);
    self->interrupt_pc_ = self->reg(UC_ARM_REG_PC);
    unicorn().emu_stop(uc);
  }
  static void on_block(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user) {
    auto *self = static_cast<Engine *>(user);
    self->blocks_.push_back({static_cast<std::uint32_t>(address), size});
    if (self->stop_at_block_ != 0 && address == self->stop_at_block_ &&
        ++self->stop_hits_ == self->stop_on_hit_)
      unicorn().emu_stop(uc);
  }
  static std::uint64_t on_read(uc_engine *, std::uint64_t, unsigned, void *user) {
    auto *self = static_cast<Engine *>(user);
    self->pc_in_access_ = self->reg(UC_ARM_REG_PC);
    return 0;
  }
  static void on_write(uc_engine *uc, std::uint64_t, unsigned, std::uint64_t, void *user) {
    auto *self = static_cast<Engine *>(user);
    ++self->writes_;
    if (self->stop_in_write_) unicorn().emu_stop(uc);
  }

  struct Block {
    std::uint32_t address;
    std::uint32_t size;
  };
  uc_engine *uc_ = nullptr;
  std::vector<std::uint32_t> interrupts_;
  std::uint32_t interrupt_pc_ = 0;
  std::vector<Block> blocks_;
  std::uint32_t stop_at_block_ = 0;
  int stop_on_hit_ = 1;  // the how-many-th start of that block stops
  int stop_hits_ = 0;
  std::uint32_t pc_in_access_ = 0;
  int writes_ = 0;
  bool stop_in_write_ = false;
};

constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kSelfLoop = 0xE7FE;              // b .
constexpr std::uint16_t kTtR0R1[] = {0xE841, 0xF000};    // tt r0, r1 (ARMv8-M only)
constexpr std::uint16_t kVmovS0R0[] = {0xEE00, 0x0A10};  // vmov s0, r0

TEST_F(Engine, TheCortexM4ModelIsAnArmv7mCoreButMclassModeMakesItAnArmv8mOne) {
  code({kTtR0R1[0], kTtR0R1[1], kNop, kSelfLoop});
  EXPECT_EQ(run(kCode, kCode + 4), UC_ERR_INSN_INVALID);  // M4: TT does not exist
  open(static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS));
  code({kTtR0R1[0], kTtR0R1[1], kNop, kSelfLoop});
  EXPECT_EQ(run(kCode, kCode + 4), UC_ERR_OK);  // a Cortex-M33, though set_cpu_model said OK
}

TEST_F(Engine, TheFpuIsOnWithoutCpacrAndSetsFpca) {
  code({kVmovS0R0[0], kVmovS0R0[1], kNop, kSelfLoop});
  EXPECT_EQ(reg(UC_ARM_REG_CONTROL) & 4u, 0u);
  EXPECT_EQ(run(kCode, kCode + 4), UC_ERR_OK);  // no NOCP fault
  EXPECT_EQ(reg(UC_ARM_REG_CONTROL) & 4u, 4u);
}

TEST_F(Engine, SvcAndBkptArriveAsInterruptHooksWithoutAnExceptionEntry) {
  code({0xDF05 /* svc 5 */, kNop, kSelfLoop});
  run(kCode, kCode + 4);
  ASSERT_EQ(interrupts_, std::vector<std::uint32_t>{2});
  EXPECT_EQ(interrupt_pc_, kCode + 2);  // past the SVC
  EXPECT_EQ(reg(UC_ARM_REG_IPSR), 0u);  // nothing was entered
  interrupts_.clear();
  code({0xBEAB /* bkpt 0xab */, kNop, kSelfLoop}, kCode + 0x100);  // new code: not yet translated
  run(kCode + 0x100, kCode + 0x104);
  ASSERT_EQ(interrupts_, std::vector<std::uint32_t>{7});
  EXPECT_EQ(interrupt_pc_, kCode + 0x100);  // at the BKPT
}

TEST_F(Engine, ExceptionReturnArrivesAsInterruptEightOnlyOnceTheModeFlagsAreRebuilt) {
  code({0x4770 /* bx lr */, kSelfLoop});
  set(UC_ARM_REG_LR, 0xFFFFFFF9u);
  set(UC_ARM_REG_IPSR, 3);
  run(kCode, kCode + 2);
  ASSERT_EQ(interrupts_, std::vector<std::uint32_t>{3});  // stale flags: a prefetch abort instead
  interrupts_.clear();
  set(UC_ARM_REG_LR, 0xFFFFFFF9u);
  refresh_flags();
  run(kCode, kCode + 2);
  ASSERT_EQ(interrupts_, std::vector<std::uint32_t>{8});
  EXPECT_EQ(interrupt_pc_, 0xFFFFFFF8u);  // EXC_RETURN without its low bit
}

TEST_F(Engine, WritingPcWithBitZeroClearLeavesThumbState) {
  code({kNop, kNop, kSelfLoop});
  run(kCode, kCode + 2);
  set(UC_ARM_REG_PC, kCode + 2);  // as from a hook: bit 0 is the Thumb state
  EXPECT_EQ(reg(UC_ARM_REG_XPSR) & (1u << 24), 0u);
  set(UC_ARM_REG_PC, (kCode + 2) | 1u);
  EXPECT_NE(reg(UC_ARM_REG_XPSR) & (1u << 24), 0u);
}

// No interrupt hook: the run ends with an error, PC in the block (image mode stacks that PC).
TEST_F(Engine, UdfEndsTheRunWithAnErrorInsteadOfAnInterrupt) {
  code({kNop, 0xDE00 /* udf 0 */, kSelfLoop});
  EXPECT_EQ(run(kCode, kCode + 4), UC_ERR_INSN_INVALID);
  EXPECT_TRUE(interrupts_.empty());
  EXPECT_GE(reg(UC_ARM_REG_PC), kCode);
  EXPECT_LE(reg(UC_ARM_REG_PC), kCode + 2);
}

TEST_F(Engine, RegisterAccessesSeePcAtTheStartOfTheirBlock) {
  // movs r1, #1; lsls r1, r1, #30 (r1 = 0x40000000); nop; ldr r0, [r1]; b .
  code({0x2101, 0x0789, kNop, 0x6808, kSelfLoop});
  run(kCode, kCode + 8);
  EXPECT_EQ(pc_in_access_, kCode);
}

TEST_F(Engine, StoppingInsideARegisterWriteRunsTheStoreAgainOnResuming) {
  // movs r1, #1; lsls r1, r1, #30; str r0, [r1]; nop; b .
  code({0x2101, 0x0789, 0x6008, kNop, kSelfLoop});
  stop_in_write_ = true;
  run(kCode, kCode + 8);
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(reg(UC_ARM_REG_PC), kCode);  // back at the block's start
  stop_in_write_ = false;
  run(reg(UC_ARM_REG_PC), kCode + 8);
  EXPECT_EQ(writes_, 2);
}

TEST_F(Engine, StoppingInABlockHookKeepsTheBlockFromRunning) {
  // movs r0, #1; b next; next: movs r0, #2; b .
  code({0x2001, 0xE7FF, 0x2002, kSelfLoop});
  stop_at_block_ = kCode + 4;
  run(kCode, kCode + 6);
  EXPECT_EQ(reg(UC_ARM_REG_PC), kCode + 4);
  EXPECT_EQ(reg(UC_ARM_REG_R0), 1u);
  ASSERT_GE(blocks_.size(), 1u);
  EXPECT_EQ(blocks_[0].size, 4u);  // a block's size is in bytes
}

// Unmasking tells nothing: no hook is called (the blocks end after CPSIE and MSR, but a block
// hook does not look for pending exceptions), so image mode hooks the instruction after each.
TEST_F(Engine, CpsieAndMsrBasepriEndTheirBlockAndCallNoHook) {
  // cpsie i; movs r0, #0; msr basepri, r0; nop; b .
  code({0xB662, 0x2000, 0xF380, 0x8811, kNop, kSelfLoop});
  run(kCode, kCode + 10);
  ASSERT_GE(blocks_.size(), 3u);
  EXPECT_EQ(blocks_[0].address, kCode);
  EXPECT_EQ(blocks_[0].size, 2u);
  EXPECT_EQ(blocks_[1].address, kCode + 2);
  EXPECT_EQ(blocks_[1].size, 6u);
  EXPECT_TRUE(interrupts_.empty());
}

TEST_F(Engine, WfiEndsTheRunAtTheNextInstruction) {
  code({kNop, 0xBF30 /* wfi */, kNop, kNop, kSelfLoop});
  EXPECT_EQ(run(kCode, kCode + 8), UC_ERR_OK);
  EXPECT_EQ(reg(UC_ARM_REG_PC), kCode + 4);
}

TEST_F(Engine, MspPspAndControlSwitchStacksThroughTheApi) {
  set(UC_ARM_REG_MSP, kRam + 0x8000);
  set(UC_ARM_REG_PSP, kRam + 0x4000);
  set(UC_ARM_REG_CONTROL, 2);  // thread mode on PSP
  EXPECT_EQ(reg(UC_ARM_REG_SP), kRam + 0x4000);
  set(UC_ARM_REG_CONTROL, 0);
  EXPECT_EQ(reg(UC_ARM_REG_SP), kRam + 0x8000);
  EXPECT_EQ(reg(UC_ARM_REG_PSP), kRam + 0x4000);
}

// The page size can be written only before the engine sets itself up (the first call that needs
// it, a read of the page size too), and a written size is doubled: 2048 gives the 4 KB pages
// that the image-mode core asks for.
TEST(EnginePages, AWrittenPageSizeIsDoubledAndThenFixed) {
  uc_engine *uc = nullptr;
  ASSERT_EQ(unicorn().open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), UC_ERR_OK);
  ASSERT_EQ(unicorn().ctl(uc, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
  EXPECT_EQ(unicorn().ctl(uc, UC_CTL_WRITE(UC_CTL_UC_PAGE_SIZE, 1), std::uint32_t{2048}), UC_ERR_OK);
  std::uint32_t size = 0;
  EXPECT_EQ(unicorn().ctl(uc, UC_CTL_READ(UC_CTL_UC_PAGE_SIZE, 1), &size), UC_ERR_OK);
  EXPECT_EQ(size, 4096u);
  EXPECT_NE(unicorn().ctl(uc, UC_CTL_WRITE(UC_CTL_UC_PAGE_SIZE, 1), std::uint32_t{1024}), UC_ERR_OK);
  unicorn().close(uc);

  const sim::image::UnicornCore core;
  EXPECT_EQ(unicorn().ctl(core.engine(), UC_CTL_READ(UC_CTL_UC_PAGE_SIZE, 1), &size), UC_ERR_OK);
  EXPECT_EQ(size, 4096u);
}

}  // namespace
}  // namespace potlamp::test
