// Fault injection hook: every platform operation whose result the application tests asks here
// whether this call must fail. On the board no fault is ever injected.
#pragma once

#include <cstdint>

namespace potlamp::fault {

enum class Op : std::uint8_t {
  lwevent_create,
  lwsem_create,
  task_create,
  int_install_isr,
  lwgpio_init,
  lwgpio_set_attribute,
  lwgpio_int_init,
  lwadc_init,
  lwadc_init_input,
  lwadc_set_attribute,
  lwadc_get_attribute,
  lwadc_read,
  lwadc_read_raw,
  count
};

// Called once per application call of `op`. Returns true when this call must fail; `*value` then
// holds the result to return where the operation returns a code, and `has_value` says whether a
// value was chosen (otherwise the caller fails the operation's natural way).
bool should_fail(Op op, std::uint32_t *value, bool *has_value);

// One call of `op` asked in one step: whether it fails, and then the result to give: the value
// chosen for it, or `natural` (the operation's own failure) when none was.
struct Injected {
  bool fails = false;
  std::uint32_t value = 0;
};
inline Injected inject(Op op, std::uint32_t natural = 0) {
  std::uint32_t value = 0;
  bool has_value = false;
  if (!should_fail(op, &value, &has_value)) return {};
  return {true, has_value ? value : natural};
}

}  // namespace potlamp::fault
