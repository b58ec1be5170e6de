// Initial task frames and the kernel's side of the PendSV switch.
#include "exception_handlers.h"
#include "image_seam.h"
#include "kernel_callbacks.h"
#include "mqx.h"
#include "port.h"

namespace potlamp::port {
namespace {

constexpr std::uint32_t kXpsrThumb = 1u << 24;
// Thread mode, PSP, no FP frame: a new task has not touched the FPU yet.
constexpr std::uint32_t kExcReturnThreadPsp = 0xFFFFFFFDu;
constexpr unsigned kExceptionFrameWords = 8;  // r0-r3, r12, lr, pc, xPSR
constexpr unsigned kSavedWords = 9;           // r4-r11, EXC_RETURN
static_assert(kSavedWords * 4 == 36, "potlamp_port_start_first skips 36 bytes to the exception frame");
static_assert(sizeof(void *) == 4 && sizeof(TASK_TEMPLATE_STRUCT) == 32, "a template is eight 32-bit fields");

// A new stack is filled with this; an overflow overwrites the guard words at its bottom first.
constexpr std::uint32_t kFillPattern = 0xA5A5A5A5u;
constexpr unsigned kGuardWords = 4;

std::uint32_t address_of(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

bool init_task_context(TaskContext &context, void *stack, std::size_t stack_size, TaskEntry entry,
                       void *argument) {
  // AAPCS wants an 8-byte aligned stack at the entry.
  std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(stack) + stack_size) & ~std::uintptr_t{7};
  auto *bottom =
      reinterpret_cast<std::uint32_t *>((reinterpret_cast<std::uintptr_t>(stack) + 3) & ~std::uintptr_t{3});
  for (std::uint32_t *word = bottom; word < reinterpret_cast<std::uint32_t *>(top); ++word)
    *word = kFillPattern;
  context.stack_bottom = bottom;
  context.stack_bytes = static_cast<std::uint32_t>(top - reinterpret_cast<std::uintptr_t>(bottom));
  auto *frame = reinterpret_cast<std::uint32_t *>(top) - kExceptionFrameWords;
  // The task starts in potlamp_port_task_entry, which calls `entry` (r1) with `argument` (r0).
  // No return address (lr 0): the task's first frame is the bottom of its stack.
  frame[0] = address_of(argument);
  frame[1] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry));
  frame[2] = frame[3] = frame[4] = frame[5] = 0;
  frame[6] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&potlamp_port_task_entry)) &
             ~1u;  // stacked pc: no Thumb bit
  frame[7] = kXpsrThumb;

  std::uint32_t *saved = frame - kSavedWords;
  for (unsigned i = 0; i < kSavedWords - 1; ++i) saved[i] = 0;
  saved[kSavedWords - 1] = kExcReturnThreadPsp;
  context.stack_pointer = address_of(saved);
  return true;
}

// The stack belongs to the kernel's pool; the port holds nothing else for a task.
void release_task_context(TaskContext &context) {
  potlamp_task_released(&context);
}

bool stack_overflowed(const TaskContext &context) {
  std::uint32_t differs = 0;
  for (unsigned i = 0; i < kGuardWords; ++i) differs |= context.stack_bottom[i] ^ kFillPattern;
  return differs != 0;
}

std::size_t stack_used(const TaskContext &context) {
  const std::uint32_t words = context.stack_bytes / 4;
  std::uint32_t untouched = 0;
  while (untouched < words && context.stack_bottom[untouched] == kFillPattern) ++untouched;
  return (words - untouched) * 4u;
}

std::size_t stack_size(const TaskContext &context) {
  return context.stack_bytes;
}

void start_first_task(TaskContext &first) {
  potlamp_port_start_first(first.stack_pointer);
}

}  // namespace potlamp::port

// PendSV runs at the least urgent level, so it preempts only task code outside critical
// sections, or a task that blocked. The kernel's choice masks the kernel's levels itself and
// leaves BASEPRI as the resumed task had it, which the exception return keeps.
extern "C" std::uint32_t potlamp_port_switch(std::uint32_t saved_stack_pointer) {
  potlamp::kernel::SwitchPair pair = potlamp::kernel::switch_context_hook();
  pair.from->stack_pointer = saved_stack_pointer;
  return pair.to->stack_pointer;
}

extern "C" [[noreturn]] void potlamp_port_task_returned() {
  potlamp::port::halt(potlamp::port::HaltReason::task_returned);
}
