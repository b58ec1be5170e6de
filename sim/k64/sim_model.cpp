/*
 * Stores the SIM registers as an array of words and answers whether a block's clock gate is on.
 * Two things go beyond storage: the divider register is passed on to the clock model on reset and
 * on each write, and accesses to unclocked blocks are counted and raised as bus errors on the
 * machine.
 */
#include "sim/k64/sim_model.h"

#include "k64/clock_registers.h"
#include "k64/registers.h"
#include "sim/engine/register_lanes.h"
#include "sim/k64/clock_model.h"

namespace potlamp::sim {

namespace k64 = potlamp::k64;

namespace {

SimModel model;

// Power-on values of the gate registers. The host board has no start-up code, so there the
// clocks of ports A..E are on and the dividers set, as the board's start-up code leaves them.
constexpr std::uint32_t kScgc3Reset = 0x00000000u;
constexpr std::uint32_t kScgc4Reset = 0xF0100030u;
// Bits 9 to 13 are clear, so ports A to E start unclocked unless reset() turns them on.
constexpr std::uint32_t kScgc5Reset = 0x00040182u;
constexpr std::uint32_t kScgc6Reset = 0x40000001u;

}  // namespace

SimModel &sim_model() {
  return model;
}

void SimModel::reset() {
  registers_ = {};
  registers_[index(k64::SIM_SCGC3)] = kScgc3Reset;
  registers_[index(k64::SIM_SCGC4)] = kScgc4Reset;
  registers_[index(k64::SIM_SCGC5)] = kScgc5Reset;
  registers_[index(k64::SIM_SCGC6)] = kScgc6Reset;
  registers_[index(k64::SIM_CLKDIV1)] = k64::clock::SIM_CLKDIV1_RESET;
  if (Machine::instance().reset_state() == ResetState::after_startup) {
    registers_[index(k64::SIM_SCGC5)] |= k64::SIM_SCGC5_PORTS_A_TO_E;
    registers_[index(k64::SIM_CLKDIV1)] = clock_model().board_clocks().sim_clkdiv1;
  }
  // Comes after the choice above so that the clock model gets the final divider value.
  clock_model().set_dividers(registers_[index(k64::SIM_CLKDIV1)]);
  unclocked_accesses_ = 0;
  last_unclocked_address_ = 0;
}

std::uint32_t SimModel::read(std::uint32_t address, unsigned bytes) {
  return read_lanes(address, registers_[index(address)], bytes);
}

void SimModel::write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  std::uint32_t &reg = registers_[index(address)];
  reg = merge(reg, write_lanes(address, value, bytes));
  // Comparing word indexes catches a byte write to any part of the register, and reg already holds
  // the merged word.
  if (index(address) == index(k64::SIM_CLKDIV1)) clock_model().set_dividers(reg);
}

bool SimModel::clocked(std::uint32_t scgc_address, std::uint32_t bit) const {
  return (registers_[index(scgc_address)] & bit) != 0;
}

// Only records the access; the calling model itself must drop the write or return 0.
void SimModel::note_unclocked_access(std::uint32_t address) {
  ++unclocked_accesses_;
  last_unclocked_address_ = address;
  Machine::instance().note_bus_error(address, Machine::BusError::unclocked);
}

}  // namespace potlamp::sim
