// The board's kernel error hook: the latest report and a count, kept where a debugger (or a
// board model reading RAM) finds them by name. A breakpoint on potlamp_kernel_error catches
// every report as it happens.
#include "kernel_error.h"

extern "C" {
volatile potlamp::port::KernelErrorReport potlamp_last_kernel_error;
volatile std::uint32_t potlamp_kernel_error_count;

[[gnu::noinline]] void potlamp_kernel_error(const potlamp::port::KernelErrorReport *report) {
  potlamp_last_kernel_error.error = report->error;
  potlamp_last_kernel_error.service = report->service;
  potlamp_last_kernel_error.task_id = report->task_id;
  potlamp_last_kernel_error.task_name = report->task_name;
  potlamp_last_kernel_error.vector = report->vector;
  potlamp_last_kernel_error.level = report->level;
  potlamp_last_kernel_error.kernel_level = report->kernel_level;
  potlamp_kernel_error_count = potlamp_kernel_error_count + 1;
}
}

namespace potlamp::port {

void kernel_error(const KernelErrorReport &report) {
  potlamp_kernel_error(&report);
}

}  // namespace potlamp::port
