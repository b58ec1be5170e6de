// Accesses that the part answers with a bus error, reported in the host build. On the board (and
// in image mode) such an access takes the BusFault; here a read gives 0 and a write is ignored, so
// the run goes on, and each address is reported once so that both builds agree on what a fault is.
#include <cstdio>
#include <set>

#include "host_machine.h"
#include "sim/engine/machine.h"
#include "sim/engine/run_control.h"

namespace potlamp::host_machine {

namespace {

std::set<std::uint32_t> reported;

void report_bus_error(std::uint32_t address, sim::Machine::BusError error) {
  if (!reported.insert(address).second) return;
  const char *what = error == sim::Machine::BusError::unmapped ? "an address no peripheral serves"
                                                               : "a peripheral whose clock gate is off";
  std::fprintf(stderr,
               "potlamp: bus error at t=%.9f s: access to 0x%08X, %s (task \"%s\" was running); on the "
               "board it faults, here a read gives 0 and a write is ignored\n",
               static_cast<double>(sim::Machine::instance().now()) / 1e9, address, what,
               sim::run_control().task_name);
}

}  // namespace

void powered_on() {
  reported.clear();
  sim::Machine::instance().set_bus_error_listener(&report_bus_error);
}

}  // namespace potlamp::host_machine
