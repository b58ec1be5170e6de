// The K64's System Integration Module (0x40047000..0x40048FFF) as far as the board uses it: the
// clock gates SCGC3..SCGC6 and plain storage for its other registers. Models of gated blocks ask
// clocked() on every access; an access to a block whose clock is off is ignored (reads give 0)
// and counted here, so the board can report it as a firmware fault.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/machine.h"

namespace potlamp::sim {

class SimModel final : public Peripheral {
 public:
  static constexpr std::uint32_t kBase = 0x40047000u;
  static constexpr std::uint32_t kSize = 0x2000u;

  SimModel() { reset(); }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  // Whether `bit` of the gate register at `scgc_address` (k64::SIM_SCGC3..6) is on.
  bool clocked(std::uint32_t scgc_address, std::uint32_t bit) const;
  // A model's block was accessed at `address` while its clock was off.
  void note_unclocked_access(std::uint32_t address);
  std::uint64_t unclocked_accesses() const { return unclocked_accesses_; }
  std::uint32_t last_unclocked_address() const { return last_unclocked_address_; }

 private:
  static constexpr unsigned kWords = kSize / 4;
  static unsigned index(std::uint32_t address) { return (address - kBase) / 4; }

  std::array<std::uint32_t, kWords> registers_{};
  std::uint64_t unclocked_accesses_ = 0;
  std::uint32_t last_unclocked_address_ = 0;
};

SimModel &sim_model();

}  // namespace potlamp::sim
