// The Cortex-M4F core of the Unicorn engine (its C API), with the few register and memory
// accesses that image mode needs. The engine's quirks that this works around are measured facts
// of Unicorn 2.1.1 (the same as 2.0.1's); tests/image checks each of them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "sim/image/unicorn_library.h"

namespace potlamp::sim::image {

// Register writes gathered for one call to the engine, which makes them in the order added.
class RegisterWrites {
 public:
  static constexpr std::size_t kCapacity = 48;

  void add(int id, std::uint32_t value) {
    assert(count_ < kCapacity);
    ids_[count_] = id;
    values_[count_] = value;
    ++count_;
  }
  std::size_t size() const { return count_; }
  const int *ids() const { return ids_.data(); }
  const std::uint32_t *values() const { return values_.data(); }
  void clear() { count_ = 0; }

 private:
  // Left unset: only the first count_ are read, and an exception entry makes one of these.
  std::array<int, kCapacity> ids_;
  std::array<std::uint32_t, kCapacity> values_;
  std::size_t count_ = 0;
};

class UnicornCore {
 public:
  // An M-profile Cortex-M4 (UC_MODE_MCLASS would give a Cortex-M33). Aborts when the engine
  // refuses, which only a broken installation does.
  UnicornCore();
  ~UnicornCore();
  UnicornCore(const UnicornCore &) = delete;
  UnicornCore &operator=(const UnicornCore &) = delete;

  uc_engine *engine() const { return uc_; }

  std::uint32_t reg(int id) const {
    std::uint32_t value = 0;
    library_.reg_read(uc_, id, &value);
    return value;
  }
  void set_reg(int id, std::uint32_t value) { library_.reg_write(uc_, id, &value); }
  // Several registers in one call to the engine: what a register costs is mostly the call.
  template <std::size_t N>
  std::array<std::uint32_t, N> regs(const std::array<int, N> &ids) const {
    static_assert(N <= RegisterWrites::kCapacity);
    std::array<std::uint32_t, N> values{};
    read_regs(ids.data(), values.data(), N);
    return values;
  }
  // At most RegisterWrites::kCapacity registers.
  void read_regs(const int *ids, std::uint32_t *values, std::size_t count) const;
  void write_regs(const RegisterWrites &writes);
  // After IPSR, XPSR or CONTROL change through the API the engine's cached mode flags are stale
  // (the next exception return would fault); writing the flags back to themselves rebuilds them.
  void refresh_mode_flags();

  bool read(std::uint32_t address, void *to, std::size_t bytes) const;
  bool write(std::uint32_t address, const void *from, std::size_t bytes);
  bool read_word(std::uint32_t address, std::uint32_t *word) const { return read(address, word, 4); }
  bool write_word(std::uint32_t address, std::uint32_t word) { return write(address, &word, 4); }

  // r0-r12, sp, lr and the condition flags: what a polling loop's state is made of.
  using CoreRegisters = std::array<std::uint32_t, 16>;
  CoreRegisters core_registers() const;

 private:
  const UnicornLibrary &library_;
  uc_engine *uc_ = nullptr;
};

}  // namespace potlamp::sim::image
