// The seam between the board image and whatever watches it run: image mode (sim/image) finds
// these functions by name in the ELF's symbol table and watches their entries; a debugger can
// break on them. The port calls each one when the kernel tells it of a task switch, a task's
// end, a kernel error or a halt.
//
// noipa: never inlined, cloned, specialised or folded into another, so each call reaches the
// named entry with its arguments as declared, also under link-time optimisation; used and
// externally_visible keep the function (and its name) in every image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_error.h"
#include "port_context.h"

#define POTLAMP_IMAGE_SEAM [[gnu::noipa, gnu::used, gnu::externally_visible]]

extern "C" {
// The running task changed: its id, its template's name (nullptr or "" while none runs) and its
// context (the stack it runs on: TaskContext's stack_bottom and stack_bytes). It is the port's
// task_switched itself, under this name (processor.cpp), so that a switch costs no extra call.
void potlamp_task_switched(std::uint32_t task_id, const char *name,
                           const potlamp::port::TaskContext &context) noexcept;
// The task with this context ended: its stack goes back to the kernel's pool.
POTLAMP_IMAGE_SEAM void potlamp_task_released(const potlamp::port::TaskContext *context);
// The kernel reported a misuse (the report is valid for the call only).
POTLAMP_IMAGE_SEAM void potlamp_kernel_error(const potlamp::port::KernelErrorReport *report);
// The firmware halts the board for good; `reason` is a port::HaltReason.
POTLAMP_IMAGE_SEAM void potlamp_halted(std::uint32_t reason);
}

// Image mode reads a context at these offsets (sim/image/kernel_seam.cpp).
static_assert(offsetof(potlamp::port::TaskContext, stack_bottom) == 4 &&
                  offsetof(potlamp::port::TaskContext, stack_bytes) == 8,
              "a task's context as image mode reads it");
