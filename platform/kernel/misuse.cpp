// The kernel's misuse checks: services called from handlers that may not call them, task stacks
// that overflowed, and a start-up that cannot complete. Each is reported through the one error hook of the
// port.
#include "kernel_data.h"

namespace potlamp::kernel {
namespace {

void report(port::KernelErrorReport report) {
  ++data().errors_reported;
  port::kernel_error(report);
}

void report(port::KernelError error, const char *service, const TaskDescriptor *td, std::uint32_t level) {
  const KernelData &k = data();
  const char *name = td != nullptr && td->task_template != nullptr ? td->task_template->TASK_NAME : "";
  report(port::KernelErrorReport{error, service, td != nullptr ? td->id : 0, name != nullptr ? name : "",
                                 k.handler_vector, level, k.kernel_level, 0, 0, 0});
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
  port::halt(port::HaltReason::stack_overflow);
}

void startup_failed(port::KernelError error, const TASK_TEMPLATE_STRUCT *task, std::uint32_t code,
                    std::uint32_t level) {
  const KernelData &k = data();
  const char *name = task != nullptr && task->TASK_NAME != nullptr ? task->TASK_NAME : "";
  const auto stack = static_cast<std::uint32_t>(task != nullptr ? task->TASK_STACKSIZE : 0);
  report(port::KernelErrorReport{error, nullptr, 0, name, k.handler_vector, level, k.kernel_level, code,
                                 stack, static_cast<std::uint32_t>(pool_free_bytes())});
  port::halt(port::HaltReason::startup_failure);
}

std::uint32_t errors_reported() {
  return data().errors_reported;
}

}  // namespace potlamp::kernel
