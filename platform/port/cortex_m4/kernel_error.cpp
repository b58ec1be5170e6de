// The board's kernel error hook: the latest report and a count, kept where a debugger finds them
// by name. A breakpoint on potlamp_kernel_error catches every report as it happens; image mode
// watches its entry (image_seam.h) and reads the report there.
#include <cstddef>

#include "image_seam.h"

// Image mode reads the report at these offsets (sim/image/kernel_seam.cpp).
static_assert(sizeof(potlamp::port::KernelErrorReport) == 40 &&
                  offsetof(potlamp::port::KernelErrorReport, service) == 4 &&
                  offsetof(potlamp::port::KernelErrorReport, task_name) == 12 &&
                  offsetof(potlamp::port::KernelErrorReport, kernel_level) == 24 &&
                  offsetof(potlamp::port::KernelErrorReport, pool_free_bytes) == 36,
              "the report's layout as image mode reads it");

extern "C" {
volatile potlamp::port::KernelErrorReport potlamp_last_kernel_error;
volatile std::uint32_t potlamp_kernel_error_count;

void potlamp_kernel_error(const potlamp::port::KernelErrorReport *report) {
  potlamp_last_kernel_error.error = report->error;
  potlamp_last_kernel_error.service = report->service;
  potlamp_last_kernel_error.task_id = report->task_id;
  potlamp_last_kernel_error.task_name = report->task_name;
  potlamp_last_kernel_error.vector = report->vector;
  potlamp_last_kernel_error.level = report->level;
  potlamp_last_kernel_error.kernel_level = report->kernel_level;
  potlamp_last_kernel_error.code = report->code;
  potlamp_last_kernel_error.stack_bytes = report->stack_bytes;
  potlamp_last_kernel_error.pool_free_bytes = report->pool_free_bytes;
  potlamp_kernel_error_count = potlamp_kernel_error_count + 1;
}
}

namespace potlamp::port {

void kernel_error(const KernelErrorReport &report) {
  potlamp_kernel_error(&report);
}

}  // namespace potlamp::port
