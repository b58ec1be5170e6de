// Host stacks and stack switching for the simulated processor's contexts.
#include "fibers.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define POTLAMP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POTLAMP_ASAN 1
#endif
#endif

#if defined(POTLAMP_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(POTLAMP_HAVE_VALGRIND)
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>
#endif

extern "C" void potlamp_switch_stack(void **save_sp, void *new_sp);
// In the switch's own file for each processor (context_switch_<processor>.S): lays out a new
// stack below `top` so that the first switch to it runs entry(argument), and returns its pointer.
extern "C" void *potlamp_initial_stack(void *top, void (*entry)(void *), void *argument);

namespace potlamp::port::host {
namespace {

// Host code (formatting, the board model, sanitizers) needs far more stack than the board's
// task stacks; the kernel still accounts the template's size in its own pool. Stacks are mapped
// when a slot is first used and kept for reuse, and there are more slots than the kernel's pool
// can hold tasks, so a creation fails for want of pool memory, as on the board.
constexpr std::size_t kStackBytes = 256 * 1024;
constexpr int kStackSlots = 4096;
constexpr unsigned char kFillPattern = 0xA5;
// The lowest bytes of a host stack, whose pattern an overflow overwrites first: checked at every
// switch, so kept to a few words.
constexpr std::size_t kGuardWords = 8;
constexpr std::uint64_t kGuardWord = 0xA5A5A5A5A5A5A5A5u;
static_assert(kGuardWord == kFillPattern * 0x0101010101010101u, "the guard is the fill pattern");

unsigned char *stacks[kStackSlots];
bool slot_in_use[kStackSlots];
unsigned valgrind_ids[kStackSlots];
bool valgrind_registered[kStackSlots];

TaskContext harness;
TaskContext *running = &harness;
TaskContext *came_from = nullptr;
const void *harness_bottom = nullptr;
std::size_t harness_size = 0;

void stack_bounds(const TaskContext &context, const void **bottom, std::size_t *size) {
  if (context.stack_slot < 0) {
    *bottom = harness_bottom;
    *size = harness_size;
  } else {
    *bottom = stacks[context.stack_slot];
    *size = kStackBytes;
  }
}

void start_switch(void **fake_stack, const TaskContext &to) {
  const void *bottom;
  std::size_t size;
  stack_bounds(to, &bottom, &size);
#if defined(POTLAMP_ASAN)
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack;
  (void)bottom;
  (void)size;
#endif
}

// On arrival in a context: completes the sanitizer's switch, and learns the harness stack's
// bounds the first time control leaves it.
void finish_switch(void *fake_stack) {
#if defined(POTLAMP_ASAN)
  const void *old_bottom = nullptr;
  std::size_t old_size = 0;
  __sanitizer_finish_switch_fiber(fake_stack, &old_bottom, &old_size);
  if (came_from == &harness && old_bottom != nullptr) {
    harness_bottom = old_bottom;
    harness_size = old_size;
  }
#else
  (void)fake_stack;
#endif
}

// A file of one stack's size holding nothing but the fill pattern, or -1 where the system gives
// none. A stack mapped privately from it reads as filled at once: only the pages a task touches
// get their own copy, where filling each stack in place faulted in and wrote all 256 KB of it.
int pattern_file() {
  static const int file = [] {
    const int fd = memfd_create("potlamp-stack-pattern", MFD_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char page[4096];
    std::memset(page, kFillPattern, sizeof page);
    constexpr int kPages = kStackBytes / sizeof page;
    iovec pieces[kPages];
    for (iovec &piece : pieces) piece = {page, sizeof page};
    if (writev(fd, pieces, kPages) != static_cast<ssize_t>(kStackBytes)) {
      close(fd);
      return -1;
    }
    return fd;
  }();
  return file;
}

// Maps a stack full of the fill pattern, at `reuse` (replacing what a finished task left there)
// or anywhere when null. Null when the system has no memory for it.
unsigned char *map_filled_stack(unsigned char *reuse) {
  const int fixed = reuse != nullptr ? MAP_FIXED : 0;
  if (const int fd = pattern_file(); fd >= 0) {
    void *mapped = mmap(reuse, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | fixed, fd, 0);
    if (mapped != MAP_FAILED) return static_cast<unsigned char *>(mapped);
    if (reuse != nullptr) return nullptr;
  }
  void *mapped = reuse;
  if (mapped == nullptr)
    mapped = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  std::memset(mapped, kFillPattern, kStackBytes);
  return static_cast<unsigned char *>(mapped);
}

extern "C" void potlamp_fiber_main(void *argument) {
  auto *context = static_cast<TaskContext *>(argument);
  finish_switch(nullptr);
  context->entry(context->argument);
  std::fprintf(stderr, "potlamp: a processor context returned from its entry function\n");
  std::abort();
}

}  // namespace

void fibers_reset() {
  for (int i = 0; i < kStackSlots; ++i) slot_in_use[i] = false;
  running = &harness;
}

bool fiber_create(TaskContext &context, void (*entry)(void *), void *argument) {
  int slot = -1;
  for (int i = 0; i < kStackSlots && slot < 0; ++i) {
    if (!slot_in_use[i]) slot = i;
  }
  if (slot < 0) return false;
  unsigned char *stack = map_filled_stack(stacks[slot]);
  if (stack == nullptr) return false;
  stacks[slot] = stack;
  slot_in_use[slot] = true;
#if defined(POTLAMP_ASAN)
  __asan_unpoison_memory_region(stack, kStackBytes);
#endif
#if defined(POTLAMP_HAVE_VALGRIND)
  if (!valgrind_registered[slot]) {
    valgrind_ids[slot] = VALGRIND_STACK_REGISTER(stack, stack + kStackBytes);
    valgrind_registered[slot] = true;
  }
  // A reused stack still carries memcheck's marks from its last task: the memory below that
  // task's final stack pointer counts as inaccessible. Every byte now holds the pattern.
  VALGRIND_MAKE_MEM_DEFINED(stack, kStackBytes);
#else
  (void)valgrind_ids;
  (void)valgrind_registered;
#endif

  // The guard band gets a page of this stack's own. Read through the pattern file's one page,
  // every stack's guard would be the same line of memory under as many addresses, which the
  // level-1 cache of some processors (AMD's) holds under one address at a time: the check at
  // each switch missed it every time.
  std::memset(stack, kFillPattern, kGuardWords * sizeof(std::uint64_t));

  // The first switch to the new stack enters the trampoline, which calls potlamp_fiber_main(&context).
  context.stack_pointer = potlamp_initial_stack(stack + kStackBytes, &potlamp_fiber_main, &context);
  context.stack_slot = slot;
  context.entry = entry;
  context.argument = argument;
  return true;
}

void fiber_release(TaskContext &context) {
  if (context.stack_slot >= 0 && context.stack_slot < kStackSlots && &context != running) {
    slot_in_use[context.stack_slot] = false;
  }
  context.stack_slot = -1;
}

void fiber_switch(TaskContext *from, TaskContext &to) {
  void *fake_stack = nullptr;
  void *discarded_sp = nullptr;
  came_from = running;
  running = &to;
  start_switch(from != nullptr ? &fake_stack : nullptr, to);
  potlamp_switch_stack(from != nullptr ? &from->stack_pointer : &discarded_sp, to.stack_pointer);
  finish_switch(fake_stack);
}

TaskContext &harness_context() {
  return harness;
}
TaskContext *running_context() {
  return running;
}

bool fiber_stack_overflowed(const TaskContext &context) {
  if (context.stack_slot < 0) return false;
  const auto *guard = reinterpret_cast<const std::uint64_t *>(stacks[context.stack_slot]);
  std::uint64_t differs = 0;
  for (std::size_t i = 0; i < kGuardWords; ++i) differs |= guard[i] ^ kGuardWord;
  return differs != 0;
}

std::size_t fiber_stack_size() {
  return kStackBytes;
}

unsigned char *fiber_stack_bottom(const TaskContext &context) {
  return context.stack_slot < 0 ? nullptr : stacks[context.stack_slot];
}

std::size_t fiber_stack_high_water(const TaskContext &context) {
  if (context.stack_slot < 0) return 0;
  const unsigned char *stack = stacks[context.stack_slot];
  std::size_t untouched = 0;
  while (untouched < kStackBytes && stack[untouched] == kFillPattern) ++untouched;
  return kStackBytes - untouched;
}

}  // namespace potlamp::port::host
