// The kernel's misuse checks: services called from handlers that may not call them, and task
// stacks that overflowed. Each is reported through the one error hook of the port.
#include "kernel_data.h"

namespace potlamp::kernel {
namespace {

void report(port::KernelError error, const char *service, const TaskDescriptor *td) {
  KernelData &k = data();
  ++k.errors_reported;
  const char *name = td != nullptr && td->task_template != nullptr ? td->task_template->TASK_NAME : "";
  port::kernel_error(port::KernelErrorReport{error, service, td != nullptr ? td->id : 0, name != nullptr ? name : "",
                                             k.handler_vector, k.handler_level, k.kernel_level});
}

}  // namespace

bool refuse_in_handler_slow(const char *service, bool allowed_in_handler) {
  const KernelData &k = data();
  if (k.handler_level < k.kernel_level) {
    report(port::KernelError::service_from_unmasked_handler, service, k.active);
    return true;
  }
  if (allowed_in_handler) return false;
  report(port::KernelError::call_from_handler, service, k.active);
  return true;
}

void check_stack(const TaskDescriptor *td) {
  if (!port::stack_overflowed(td->context)) [[likely]] return;
  report(port::KernelError::stack_overflow, nullptr, td);
  port::halt();
}

std::uint32_t errors_reported() { return data().errors_reported; }

}  // namespace potlamp::kernel
