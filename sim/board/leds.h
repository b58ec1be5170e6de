// The board's four LEDs on port E: green PTE6, orange PTE7, red PTE8, blue PTE9. An LED is lit
// exactly while its pin is a GPIO output driving low. Every change is recorded with its virtual
// time and reported to the observers.
#pragma once

#include <array>
#include <vector>

#include "bsp/twrk64f120m/board_facts.h"
#include "sim/board/board.h"

namespace potlamp::sim {

class Leds {
 public:
  static constexpr unsigned kPort = board::kLedPort;
  static constexpr unsigned kCount = board::kLedCount;

  // Looks at the pins again and records each LED that changed.
  void update();
  // Power-on: no history, each LED as the pins now leave it.
  void resettle();

  bool lit(Led led) const { return lit_[static_cast<unsigned>(led)]; }
  const std::vector<LedChange> &changes() const { return changes_; }
  // Whether changes() records the changes (observers see them either way); on after resettle().
  void keep_changes(bool keep);

 private:
  static bool pin_lit(unsigned index);

  std::array<bool, kCount> lit_{};
  std::vector<LedChange> changes_;
  bool keep_changes_ = true;
};

Leds &leds();

}  // namespace potlamp::sim
