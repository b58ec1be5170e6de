/*
 * Decides call by call whether a platform operation fails: should_fail() counts the calls of each
 * operation and holds the count against the rules, and clear() drops rules and counts together.
 */
#include "sim/board/fault_plan.h"

namespace potlamp::sim {

namespace {

// In the order of fault::Op, as name() and from_name() take the position for the enumerator's
// value.
constexpr std::array<std::string_view, static_cast<std::size_t>(fault::Op::count)> kNames = {
    "_lwevent_create",      "_lwsem_create",   "_task_create",    "_int_install_isr",  "lwgpio_init",
    "lwgpio_set_attribute", "lwgpio_int_init", "_lwadc_init",     "_lwadc_init_input", "_lwadc_set_attribute",
    "_lwadc_get_attribute", "_lwadc_read",     "_lwadc_read_raw",
};

std::size_t index(fault::Op op) {
  return static_cast<std::size_t>(op);
}

}  // namespace

void FaultPlan::clear() {
  rules_.clear();
  calls_.fill(0);
}

void FaultPlan::add(const Rule &rule) {
  rules_.push_back(rule);
}

bool FaultPlan::should_fail(fault::Op op, std::uint32_t *value, bool *has_value) {
  if (index(op) >= calls_.size()) return false;
  // Counted whether or not a rule matches, so a rule added later still counts from the last
  // clear().
  const std::uint32_t call = ++calls_[index(op)];
  for (const Rule &rule : rules_) {
    if (rule.op != op) continue;
    // With nth = 3, call 3 alone hits, or calls 3, 4, 5 and on if from_nth_on is set.
    bool hit = rule.from_nth_on ? call >= rule.nth : call == rule.nth;
    if (!hit) continue;
    // The first matching rule decides, so a plan reads top to bottom.
    if (has_value != nullptr) *has_value = rule.value.has_value();
    // Without a value in the rule, the caller's *value stays untouched.
    if (value != nullptr && rule.value.has_value()) *value = *rule.value;
    return true;
  }
  if (has_value != nullptr) *has_value = false;
  return false;
}

std::uint32_t FaultPlan::calls(fault::Op op) const {
  return index(op) < calls_.size() ? calls_[index(op)] : 0;
}

std::string_view FaultPlan::name(fault::Op op) {
  return index(op) < kNames.size() ? kNames[index(op)] : "";
}

std::optional<fault::Op> FaultPlan::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<fault::Op>(i);
  return std::nullopt;
}

}  // namespace potlamp::sim
