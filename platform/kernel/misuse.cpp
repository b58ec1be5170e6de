// The kernel's misuse checks: services called from handlers that may not call them, and task
// stacks that overflowed. Each is reported through the one error hook of the port.
#include "kernel_data.h"

namespace potlamp::kernel {
namespace {

void report(port::KernelError error, const char *service, const TaskDescriptor *td, std::uint32_t level) {
  KernelData &k = data();
  ++k.errors_reported;
  const char *name = td != nullptr && td->task_template != nullptr ? td->task_template->TASK_NAME : "";
  port::kernel_error(port::KernelErrorReport{error, service, td != nullptr ? td->id : 0,
                                             name != nullptr ? name : "", k.handler_vector, level,
                                             k.kernel_level});
}

}  // namespace

// Read from the priority registers only when a handler calls a service, not at every interrupt.
bool refuse_in_handler_slow(const char *service, bool allowed_in_handler) {
  const KernelData &k = data();
  const std::uint32_t level = cpu::exception_level(k.handler_vector);
  if (level < k.kernel_level) {
    report(port::KernelError::service_from_unmasked_handler, service, k.active, level);
    return true;
  }
  if (allowed_in_handler) return false;
  report(port::KernelError::call_from_handler, service, k.active, level);
  return true;
}

void check_stack(const TaskDescriptor *td) {
  if (!port::stack_overflowed(td->context)) [[likely]]
    return;
  report(port::KernelError::stack_overflow, nullptr, td, 0);
  port::halt();
}

std::uint32_t errors_reported() {
  return data().errors_reported;
}

}  // namespace potlamp::kernel
