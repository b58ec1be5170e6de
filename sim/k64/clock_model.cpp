/*
 * Turns the clock generator's registers into status flags and into the MCGOUT, core and bus
 * frequencies. Register writes go byte by byte through write_byte(), which stores the value,
 * restarts the PLL lock or crystal timer if its inputs changed, and ends in settle(). settle()
 * derives the immediate status bits and recomputes the cached frequencies, so it must run after
 * every change to a register or divider that feeds them. LOCK and OSCINIT0 are instead set later
 * by scheduled events.
 */
#include "sim/k64/clock_model.h"

#include "k64/clock_registers.h"

namespace potlamp::sim {

namespace k = potlamp::k64::clock;

namespace {

std::uint8_t field(std::uint8_t value, std::uint8_t mask, unsigned shift) {
  return static_cast<std::uint8_t>((value & mask) >> shift);
}

// The FLL reference divider for FRDIV: with an oscillator range other than low, the first six
// values divide 32 times more, and 6 and 7 give 1280 and 1536.
std::uint32_t fll_reference_divider(std::uint8_t frdiv, bool low_range) {
  // FRDIV 3 divides by 8 in the low range and by 32 << 3 = 256 otherwise.
  if (low_range) return 1u << frdiv;
  if (frdiv < 6) return 32u << frdiv;
  return frdiv == 6 ? 1280u : 1536u;
}

// The FLL multiplies its reference by one of these, chosen by DMX32 and DRST_DRS.
constexpr std::uint32_t kFllFactor[2][4] = {{640, 1280, 1920, 2560}, {732, 1464, 2197, 2929}};

}  // namespace

// Function-local, so that the SIM model can hand over its dividers from its own static
// initialisation, whichever file's initialisers run first.
ClockModel &clock_model() {
  static ClockModel model;
  return model;
}

// Starts from all-zero registers, so C7 selects EXTAL0 and C4 the FLL factor 640. After start-up
// LOCK is set directly, with no lock time to wait for. settle() comes last because it reads the
// registers filled in here.
void ClockModel::reset() {
  regs_ = {};
  pll_lock_event_ = 0;  // the machine's reset has dropped every event
  crystal_event_ = 0;
  if (Machine::instance().reset_state() == ResetState::power_on) {
    reg(k::MCG_C1) = k::MCG_C1_IREFS;  // FEI: the FLL on the slow internal reference
    reg(k::MCG_C2) = 0x80u;            // LOCRE0
    reg(k::MCG_S) = k::MCG_S_IREFST;
  } else {
    reg(k::MCG_C1) = board_.mcg_c1;  // as the board's start-up code leaves it
    reg(k::MCG_C2) = board_.mcg_c2;
    reg(k::MCG_C5) = board_.mcg_c5;
    reg(k::MCG_C6) = board_.mcg_c6;
    reg(k::MCG_S) = k::MCG_S_LOCK;
  }
  reg(k::MCG_SC) = 1u << k::MCG_SC_FCRDIV_SHIFT;
  reg(k::MCG_C8) = 0x80u;
  settle();  // with the dividers that the SIM model's own reset hands over (set_dividers)
}

std::uint32_t ClockModel::read(std::uint32_t address, unsigned bytes) {
  // Byte registers: a wider access reads consecutive ones, lowest address in the lowest byte.
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    const std::uint32_t a = address + i;
    // The subtraction is unsigned, so an address below the base wraps to a large number and one
    // comparison covers both ends. Bytes past the last register read as 0: a word read at offset
    // 0x0C has its upper half zero.
    if (a - k::MCG_BASE < kRegisters) value |= std::uint32_t{reg(a)} << (8 * i);
  }
  return value;
}

void ClockModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  // Each byte takes full effect before the next, lowest address first. A halfword written over C5
  // and C6 may thus restart the lock twice, and the second restart replaces the first.
  for (unsigned i = 0; i < bytes; ++i) {
    const std::uint32_t a = address + i;
    if (a - k::MCG_BASE < kRegisters) write_byte(a, static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void ClockModel::write_byte(std::uint32_t address, std::uint8_t value) {
  switch (address) {
    case k::MCG_S: {
      // Read-only but for LOLS0, which a one clears.
      if (value & k::MCG_S_LOLS0) reg(k::MCG_S) &= static_cast<std::uint8_t>(~k::MCG_S_LOLS0);
      return;
    }
    case k::MCG_C2: {
      const bool crystal_before = (reg(k::MCG_C2) & k::MCG_C2_EREFS) != 0;
      reg(address) = value;
      // Only a change of EREFS restarts the timer; other writes to C2 leave a pending crystal
      // start or a set OSCINIT0 alone.
      if (((value & k::MCG_C2_EREFS) != 0) != crystal_before) restart_crystal();
      break;
    }
    case k::MCG_C5:
    case k::MCG_C6:
    case k::MCG_C7: {
      // The old frequency and enable state must be read before the store. C7 belongs here because
      // it selects the PLL's reference. Rewriting the same settings keeps LOCK.
      const std::uint32_t pll_before = pll_hz();
      const bool on_before = (reg(k::MCG_C6) & k::MCG_C6_PLLS) || (reg(k::MCG_C5) & k::MCG_C5_PLLCLKEN0);
      reg(address) = value;
      const bool on = (reg(k::MCG_C6) & k::MCG_C6_PLLS) || (reg(k::MCG_C5) & k::MCG_C5_PLLCLKEN0);
      if (on != on_before || (on && pll_hz() != pll_before)) restart_pll_lock();
      break;
    }
    default:
      reg(address) = value;
  }
  settle();
}

void ClockModel::restart_pll_lock() {
  Machine &m = Machine::instance();
  // Without this the event of the earlier settings would set LOCK too soon.
  m.cancel(pll_lock_event_);
  pll_lock_event_ = 0;
  reg(k::MCG_S) &= static_cast<std::uint8_t>(~k::MCG_S_LOCK);
  const bool on = (reg(k::MCG_C6) & k::MCG_C6_PLLS) || (reg(k::MCG_C5) & k::MCG_C5_PLLCLKEN0);
  if (!on) return;
  const std::uint64_t reference_hz =
      external_reference_hz() / ((reg(k::MCG_C5) & k::MCG_C5_PRDIV0_MASK) + 1u);
  // Also guards the division below.
  if (reference_hz == 0) return;  // no reference: no lock
  // The reference cycles are rounded up to a whole nanosecond, so LOCK does not come early: 1075
  // cycles at 2.5 MHz are 430000 ns, on top of the base time.
  const Nanoseconds lock_ns =
      k::PLL_LOCK_BASE_NS +
      (std::uint64_t{k::PLL_LOCK_REFERENCE_CYCLES} * kSecond + reference_hz - 1) / reference_hz;
  pll_lock_event_ = m.schedule(m.now() + lock_ns, [this] {
    // Clears the id, so that a later restart does not cancel an event that has already run.
    pll_lock_event_ = 0;
    reg(k::MCG_S) |= k::MCG_S_LOCK;
  });
}

void ClockModel::restart_crystal() {
  Machine &m = Machine::instance();
  m.cancel(crystal_event_);
  crystal_event_ = 0;
  reg(k::MCG_S) &= static_cast<std::uint8_t>(~k::MCG_S_OSCINIT0);
  if ((reg(k::MCG_C2) & k::MCG_C2_EREFS) == 0) return;
  crystal_event_ = m.schedule(m.now() + kCrystalStartNs, [this] {
    crystal_event_ = 0;
    reg(k::MCG_S) |= k::MCG_S_OSCINIT0;
  });
}

std::uint32_t ClockModel::external_reference_hz() const {
  switch (reg(k::MCG_C7) & k::MCG_C7_OSCSEL_MASK) {
    case 0:
      return board_.extal0_hz;
    case 1:
      return k::RTC_OSC_HZ;
    case 2:
      return k::IRC48M_HZ;
    default:
      return 0;  // reserved
  }
}

std::uint32_t ClockModel::fll_hz() const {
  const std::uint8_t c1 = reg(k::MCG_C1);
  const std::uint8_t c4 = reg(k::MCG_C4);
  std::uint64_t reference_hz = k::SLOW_IRC_HZ;
  if ((c1 & k::MCG_C1_IREFS) == 0) {
    const bool low_range = (reg(k::MCG_C2) & k::MCG_C2_RANGE_MASK) == 0 ||
                           (reg(k::MCG_C7) & k::MCG_C7_OSCSEL_MASK) == 1;  // the RTC oscillator is low range
    // The division drops fractions of a hertz before the multiplication: 50 MHz with FRDIV 5
    // outside the low range gives 50000000 / 1024 = 48828, and times 640 that is 31249920 Hz.
    reference_hz = external_reference_hz() /
                   fll_reference_divider(field(c1, k::MCG_C1_FRDIV_MASK, k::MCG_C1_FRDIV_SHIFT), low_range);
  }
  const unsigned dmx32 = (c4 & k::MCG_C4_DMX32) != 0 ? 1 : 0;
  const unsigned drs = field(c4, k::MCG_C4_DRST_DRS_MASK, k::MCG_C4_DRST_DRS_SHIFT);
  return static_cast<std::uint32_t>(reference_hz * kFllFactor[dmx32][drs]);
}

// PRDIV0 holds the divider less one and VDIV0 the multiplier less 24. For 50 MHz, PRDIV0 19 gives
// 2.5 MHz and VDIV0 24 multiplies by 48, which is 120 MHz.
std::uint32_t ClockModel::pll_hz() const {
  const std::uint64_t reference_hz =
      external_reference_hz() / ((reg(k::MCG_C5) & k::MCG_C5_PRDIV0_MASK) + 1u);
  return static_cast<std::uint32_t>(reference_hz * ((reg(k::MCG_C6) & k::MCG_C6_VDIV0_MASK) + 24u));
}

void ClockModel::set_dividers(std::uint32_t clkdiv1) {
  clkdiv1_ = clkdiv1;
  settle();
}

void ClockModel::settle() {
  const std::uint8_t c1 = reg(k::MCG_C1);
  std::uint8_t s = reg(k::MCG_S);
  const bool pll_selected = (reg(k::MCG_C6) & k::MCG_C6_PLLS) != 0;
  // Clears just the bits recomputed here; LOCK, OSCINIT0 and LOLS0 keep their values.
  s = static_cast<std::uint8_t>(s & ~(k::MCG_S_IREFST | k::MCG_S_PLLST | k::MCG_S_IRCST));
  if (c1 & k::MCG_C1_IREFS) s |= k::MCG_S_IREFST;
  if (pll_selected) s |= k::MCG_S_PLLST;
  if (reg(k::MCG_C2) & k::MCG_C2_IRCS) s |= k::MCG_S_IRCST;
  std::uint8_t clkst;
  switch (field(c1, k::MCG_C1_CLKS_MASK, k::MCG_C1_CLKS_SHIFT)) {
    case k::CLKS_FLL_OR_PLL:
      clkst = pll_selected ? k::CLKST_PLL : k::CLKST_FLL;
      break;
    case k::CLKS_INTERNAL:
      clkst = k::CLKST_INTERNAL;
      break;
    case k::CLKS_EXTERNAL:
      clkst = k::CLKST_EXTERNAL;
      break;
    default:
      // Keeps the source that is already running.
      clkst = field(s, k::MCG_S_CLKST_MASK, k::MCG_S_CLKST_SHIFT);
      break;  // reserved: no switch
  }
  s = static_cast<std::uint8_t>((s & ~k::MCG_S_CLKST_MASK) | (clkst << k::MCG_S_CLKST_SHIFT));
  reg(k::MCG_S) = s;

  switch (clkst) {
    case k::CLKST_FLL:
      mcgout_hz_ = fll_hz();
      break;
    case k::CLKST_INTERNAL:
      // FCRDIV is a power of two: its reset value of 1 halves the fast internal clock.
      mcgout_hz_ =
          (reg(k::MCG_C2) & k::MCG_C2_IRCS)
              ? k::FAST_IRC_HZ >> field(reg(k::MCG_SC), k::MCG_SC_FCRDIV_MASK, k::MCG_SC_FCRDIV_SHIFT)
              : k::SLOW_IRC_HZ;
      break;
    case k::CLKST_EXTERNAL:
      mcgout_hz_ = external_reference_hz();
      break;
    // The PLL is the one source left. Its frequency counts as soon as it is selected, whether or
    // not LOCK is set.
    default:
      mcgout_hz_ = pll_hz();
      break;
  }
  // The divider fields hold the divisor less one, so 0 passes the clock undivided and an OUTDIV2
  // of 1 turns 120 MHz into a 60 MHz bus clock.
  core_hz_ = mcgout_hz_ / (((clkdiv1_ >> k::SIM_CLKDIV1_OUTDIV1_SHIFT) & 0xFu) + 1u);
  bus_hz_ = mcgout_hz_ / (((clkdiv1_ >> k::SIM_CLKDIV1_OUTDIV2_SHIFT) & 0xFu) + 1u);
}

}  // namespace potlamp::sim
