// The K64's clock generator (MCG, 0x40064000..0x4006400D) and the clocks it gives: which source
// drives MCGOUTCLK (FLL, internal reference, external clock or PLL), and with SIM_CLKDIV1's
// dividers the core and bus clocks. The board image's start-up code walks it from FEI (the FLL on
// the slow internal reference, about 20.97 MHz) through FBE and PBE to PEE (120 MHz from the PLL);
// image mode turns executed instructions into time at core_clock_hz().
//
// Status flags: IREFST, CLKST, PLLST and IRCST follow their control bits at once (the part takes a
// few reference clocks). LOCK0 comes a lock time after the PLL is enabled or reprogrammed: 150 us
// plus 1075 cycles of the PLL reference (580 us for the board's 2.5 MHz reference), a fixed virtual
// time, so runs stay deterministic. OSCINIT0 comes 1 ms after a crystal is requested (EREFS); the
// board feeds a clock, not a crystal, so its start-up code does not wait for it.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/machine.h"

namespace potlamp::sim {

class ClockModel final : public Peripheral {
 public:
  static constexpr Nanoseconds kCrystalStartNs = 1'000'000;

  // What the board gives the clock generator: the clock it feeds to EXTAL0, and the clock
  // registers as its start-up code leaves them (ResetState::after_startup starts there, the PLL
  // locked, and the SIM model takes SIM_CLKDIV1 from here).
  struct BoardClocks {
    std::uint32_t extal0_hz = 0;
    std::uint8_t mcg_c1 = 0;
    std::uint8_t mcg_c2 = 0;
    std::uint8_t mcg_c5 = 0;
    std::uint8_t mcg_c6 = 0;
    std::uint32_t sim_clkdiv1 = 0;
  };

  ClockModel() { reset(); }

  // Takes effect at the next reset.
  void set_board_clocks(const BoardClocks &clocks) { board_ = clocks; }
  const BoardClocks &board_clocks() const { return board_; }

  std::uint32_t read(std::uint32_t address, unsigned bytes) override;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) override;
  void reset() override;

  std::uint32_t core_clock_hz() const { return core_hz_; }
  std::uint32_t bus_clock_hz() const { return bus_hz_; }
  std::uint32_t mcgout_hz() const { return mcgout_hz_; }
  // The PLL's output for its present settings (also while it is not selected or not locked).
  std::uint32_t pll_hz() const;

  // SIM_CLKDIV1 changed (the SIM model owns the register and tells the clock model, also when it
  // resets; reset() here leaves the dividers alone).
  void set_dividers(std::uint32_t clkdiv1);

 private:
  static constexpr unsigned kRegisters = 0x0E;
  std::uint8_t &reg(std::uint32_t address) { return regs_[address & 0xFu]; }
  std::uint8_t reg(std::uint32_t address) const { return regs_[address & 0xFu]; }
  void write_byte(std::uint32_t address, std::uint8_t value);
  std::uint32_t external_reference_hz() const;
  std::uint32_t fll_hz() const;
  // The status bits that follow their control bits at once, and the clocks they give.
  void settle();
  void restart_pll_lock();
  void restart_crystal();

  BoardClocks board_;
  std::array<std::uint8_t, 16> regs_{};
  std::uint32_t clkdiv1_ = 0;
  std::uint32_t mcgout_hz_ = 0;
  std::uint32_t core_hz_ = 0;
  std::uint32_t bus_hz_ = 0;
  EventId pll_lock_event_ = 0;  // 0: none pending
  EventId crystal_event_ = 0;
};

ClockModel &clock_model();

}  // namespace potlamp::sim
