// The seam between the board image and whatever watches it run: image mode (sim/image) finds
// these functions by name in the ELF's symbol table and watches their entries; a debugger can
// break on them. The port calls each one when the kernel tells it of a task switch, a kernel
// error or a halt.
//
// noipa: never inlined, cloned, specialised or folded into another, so each call reaches the
// named entry with its arguments as declared, also under link-time optimisation; used and
// externally_visible keep the function (and its name) in every image.
#pragma once

#include <cstdint>

#include "kernel_error.h"

#define POTLAMP_IMAGE_SEAM [[gnu::noipa, gnu::used, gnu::externally_visible]]

extern "C" {
// The running task changed: its id and its template's name (nullptr or "" while none runs).
POTLAMP_IMAGE_SEAM void potlamp_task_switched(std::uint32_t task_id, const char *name);
// The kernel reported a misuse (the report is valid for the call only).
POTLAMP_IMAGE_SEAM void potlamp_kernel_error(const potlamp::port::KernelErrorReport *report);
// The firmware halts the board for good; `reason` is a port::HaltReason.
POTLAMP_IMAGE_SEAM void potlamp_halted(std::uint32_t reason);
}
