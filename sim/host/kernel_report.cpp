/*
 * Turns kernel error reports and halt reasons into the text a user reads. kernel_error_text()
 * chooses the wording by the kind of error and fills three results together: the full line, how
 * the run ends, and a short reason. It starts from the outcome of a refused call, and the cases
 * that halt the board replace that outcome and add the reason. The helpers word the parts that
 * depend on the exception number or on the error code.
 */
#include "sim/host/kernel_report.h"

#include <cstdio>

#include "mqx.h"

namespace potlamp::sim {

namespace {

// Exception numbers below 16 belong to the Cortex-M core, so interrupts count from 16: vector 38
// gives "IRQ 22 (exception 38)", while vector 15 gives "exception 15".
std::string handler_text(std::uint32_t vector) {
  char text[64];
  if (vector >= 16) {
    std::snprintf(text, sizeof text, "IRQ %u (exception %u)", vector - 16, vector);
  } else {
    std::snprintf(text, sizeof text, "exception %u", vector);
  }
  return text;
}

// The error code decides which fields are used: the stack and pool sizes appear for
// MQX_OUT_OF_MEMORY alone, and a code without its own wording is printed in hex.
std::string not_created_text(const port::KernelErrorReport &report) {
  char text[256];
  if (report.code == MQX_OUT_OF_MEMORY) {
    std::snprintf(text, sizeof text,
                  "auto-start task \"%s\" could not be created: its %u-byte stack does not fit the kernel's "
                  "pool (%u bytes free)",
                  report.task_name, report.stack_bytes, report.pool_free_bytes);
  } else if (report.code == MQX_INVALID_PARAMETER) {
    std::snprintf(text, sizeof text, "auto-start task \"%s\" has no entry function", report.task_name);
  } else {
    std::snprintf(text, sizeof text, "auto-start task \"%s\" could not be created (error 0x%X)",
                  report.task_name, report.code);
  }
  return text;
}

}  // namespace

KernelErrorText kernel_error_text(Nanoseconds t, const port::KernelErrorReport &report) {
  // Nanoseconds to seconds; the nine decimals printed below keep the nanosecond digits, so
  // 1500000000 shows as 1.500000000.
  const double seconds = static_cast<double>(t) / 1e9;
  const char *task = report.task_name != nullptr ? report.task_name : "";
  const char *service = report.service != nullptr ? report.service : "";
  const std::string handler = handler_text(report.vector);
  char line[512];
  // The refused-call cases leave this stop reason and the empty reason text as they are.
  KernelErrorText text{"", StopReason::kernel_error, ""};
  switch (report.error) {
    // Lower numbers are more urgent, so a handler at level 1 with kernel_level 2 is outside the
    // masked range 2 to 7.
    case port::KernelError::service_from_unmasked_handler:
      std::snprintf(
          line, sizeof line,
          "potlamp: kernel error at t=%.9f s: %s called from the handler of %s at level %u, which the "
          "kernel's critical sections do not mask (they mask levels %u to 7); the call was refused (task "
          "\"%s\" was running)\n",
          seconds, service, handler.c_str(), report.level, report.kernel_level, task);
      break;
    case port::KernelError::call_from_handler:
      std::snprintf(
          line, sizeof line,
          "potlamp: kernel error at t=%.9f s: %s called from the handler of %s at level %u: a handler "
          "may not block or create a task; the call was refused (task \"%s\" was running)\n",
          seconds, service, handler.c_str(), report.level, task);
      break;
    case port::KernelError::stack_overflow:
      std::snprintf(
          line, sizeof line,
          "potlamp: kernel error at t=%.9f s: task \"%s\" overflowed its stack (the fill pattern at its "
          "bottom is overwritten, seen as it was switched out); the kernel halts the board\n",
          seconds, task);
      text.ends = StopReason::halt;
      text.reason = std::string("task \"") + task + "\" overflowed its stack";
      break;
    case port::KernelError::task_not_created:
    case port::KernelError::kernel_tasks_not_created:
    case port::KernelError::priorities_exhausted: {
      // Used twice: inside the full line and, alone, as the reason. At most 255 characters fit,
      // which leaves room in `line` for the words around it and the final newline.
      char why[256];
      if (report.error == port::KernelError::task_not_created) {
        // Copied through "%s" because the text includes a task name, where a percent sign must not
        // act as a format.
        std::snprintf(why, sizeof why, "%s", not_created_text(report).c_str());
      } else if (report.error == port::KernelError::kernel_tasks_not_created) {
        std::snprintf(why, sizeof why, "its own tasks' stacks do not fit its pool (%u bytes free)",
                      report.pool_free_bytes);
      } else {
        // For this error `level` carries the task list's lowest priority and `code` the number of
        // priorities the kernel needs: a code of 8 prints "0 to 7".
        std::snprintf(
            why, sizeof why,
            "the task list's lowest priority %u leaves no room below it for the kernel's own two tasks "
            "(priorities 0 to %u)",
            report.level, report.code - 1);
      }
      std::snprintf(
          line, sizeof line,
          "potlamp: kernel error at t=%.9f s: the kernel cannot start: %s; the kernel halts the board\n",
          seconds, why);
      text.ends = StopReason::startup_failure;
      text.reason = why;
      break;
    }
  }
  text.line = line;
  return text;
}

std::string halt_reason_text(port::HaltReason reason) {
  switch (reason) {
    case port::HaltReason::stack_overflow:
      return "a task's stack overflowed";
    case port::HaltReason::startup_failure:
      return "the kernel could not start";
    case port::HaltReason::fault:
      return "a fault reached the fault handler, which stops the board";
    case port::HaltReason::task_returned:
      return "a task's entry function returned";
    case port::HaltReason::firmware_exit:
      return "the C library's _exit or a pure virtual call";
    case port::HaltReason::unreachable:
      return "code the kernel never reaches was reached";
  }
  return "an unknown reason";
}

}  // namespace potlamp::sim
