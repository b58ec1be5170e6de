// The fault plan: which application calls of which platform operations fail, and how. The board
// holds it as it holds the other stimuli; the host port asks it (sim/host/fault_hook.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fault_hook.h"

namespace potlamp::sim {

class FaultPlan {
 public:
  struct Rule {
    fault::Op op;
    std::uint32_t nth = 1;               // the n-th call fails ...
    bool from_nth_on = false;            // ... or every call from the n-th on
    std::optional<std::uint32_t> value;  // result to return; none: the natural failure
  };

  void clear();
  void add(const Rule &rule);
  // Counts a call of `op` and says whether it fails (see fault::should_fail).
  bool should_fail(fault::Op op, std::uint32_t *value, bool *has_value);
  std::uint32_t calls(fault::Op op) const;

  // The platform operation's name ("_lwsem_create", "lwgpio_init", ...) and back.
  static std::string_view name(fault::Op op);
  static std::optional<fault::Op> from_name(std::string_view name);

 private:
  std::vector<Rule> rules_;
  std::array<std::uint32_t, static_cast<std::size_t>(fault::Op::count)> calls_{};
};

}  // namespace potlamp::sim
