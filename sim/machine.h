// The simulated processor's surroundings: the virtual clock and its event queue, the register
// bus that peripheral models hang on, interrupt requests into the NVIC model, and the observers.
// Peripheral models (sim/*_model.*) use only this header to reach the rest of the board.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/virtual_time.h"

namespace potlamp::sim {

class Observer;

// A register block on the bus. Addresses passed in are absolute.
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual std::uint32_t read(std::uint32_t address, unsigned bytes) = 0;
  virtual void write(std::uint32_t address, std::uint32_t value, unsigned bytes) = 0;
  // Back to the power-on state.
  virtual void reset() = 0;
};

using EventId = std::uint64_t;

class Machine {
 public:
  static Machine &instance();

  Nanoseconds now() const;

  // Runs `action` at virtual time `at` (>= now). Events due at the same time run in the order
  // they were scheduled. The returned id can cancel the event before it runs.
  EventId schedule(Nanoseconds at, std::function<void()> action);
  void cancel(EventId id);

  // Maps [base, base + size) to `block`. Unmapped reads give 0, unmapped writes are ignored
  // (both are counted, see unmapped_accesses()).
  void map(std::uint32_t base, std::uint32_t size, Peripheral *block);

  // Interrupt request lines into the NVIC model, by IRQ number (vector - 16). A level line stays
  // asserted until lowered; the NVIC sets it pending whenever it is asserted.
  void set_irq_line(unsigned irq, bool asserted);

  // The observers attached to the board (Board::add_observer); models report to each.
  const std::vector<Observer *> &observers() const;
};

}  // namespace potlamp::sim
