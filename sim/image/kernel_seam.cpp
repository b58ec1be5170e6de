/*
 * Finds the image kernel's hook functions by symbol name and turns what they pass, raw addresses
 * in the image's memory, into host-side values. A symbol that is absent leaves its optional empty,
 * and the warning text is built from those gaps. Strings and error reports are copied out of the
 * core through its fallible reads. Stack use is worked out on demand from the contexts recorded at
 * task switches, so measuring needs no bookkeeping while tasks run.
 */
#include "sim/image/kernel_seam.h"

#include <algorithm>
#include <cstring>

#include "sim/image/memory_map.h"

namespace potlamp::sim::image {

namespace {

// The board port's layouts (static_asserts in platform/port/cortex_m4/ keep them so).
constexpr std::uint32_t kReportBytes = 40;
constexpr std::uint32_t kContextStackBottom = 4;
constexpr std::uint32_t kContextStackBytes = 8;
constexpr std::uint32_t kFillPattern = 0xA5A5A5A5u;
// Far beyond any task stack of the board (its RAM is 256 KB): a context that says more is not
// one any longer.
constexpr std::uint32_t kMaxStackBytes = 256u * 1024u;

// Copies instead of casting, since `bytes` need not be aligned for a word.
std::uint32_t word_at(const std::uint8_t *bytes, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes + offset, 4);
  return word;
}

}  // namespace

KernelSeam KernelSeam::find(const ElfImage &image) {
  KernelSeam seam;
  seam.task_switched = image.find_function("potlamp_task_switched");
  seam.task_released = image.find_function("potlamp_task_released");
  seam.kernel_error = image.find_function("potlamp_kernel_error");
  seam.halted = image.find_function("potlamp_halted");
  return seam;
}

// `missing` and `unseen` are filled in step, so both lists in the sentence keep the same order.
std::string KernelSeam::warning(const std::string &image_name) const {
  std::vector<std::string> missing;
  std::vector<std::string> unseen;
  if (!task_switched) {
    missing.emplace_back("potlamp_task_switched");
    unseen.emplace_back("task switches (trace, VCD) and task stacks");
  }
  if (!task_released) {
    missing.emplace_back("potlamp_task_released");
    unseen.emplace_back("tasks' ends");
  }
  if (!kernel_error) {
    missing.emplace_back("potlamp_kernel_error");
    unseen.emplace_back("kernel errors");
  }
  if (!halted) {
    missing.emplace_back("potlamp_halted");
    unseen.emplace_back("halts");
  }
  if (missing.empty()) return "";
  auto join = [](const std::vector<std::string> &words) {
    std::string text;
    // Three words give "a, b and c", two give "a and b".
    for (std::size_t i = 0; i < words.size(); ++i)
      text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
  };
  return "potlamp: --image: warning: " + image_name + " has no " + join(missing) +
         " (the board port's seam to image mode): its " + join(unseen) + " cannot be seen\n";
}

std::string read_image_string(const UnicornCore &core, std::uint32_t address, std::size_t limit) {
  // In one read where all of `limit` lies in flash or SRAM (every task switch reads its task's
  // name); elsewhere byte by byte: the string may end just before the end of its memory.
  const auto bytes = static_cast<std::uint32_t>(limit);
  if (address != 0 && (kFlash.contains(address, bytes) || kSram.contains(address, bytes))) {
    std::string text(limit, '\0');
    if (core.read(address, text.data(), limit)) {
      // Cuts at the first NUL; with none in the bytes read, the string's own terminator keeps all
      // `limit` of them.
      text.resize(std::strlen(text.c_str()));
      return text;
    }
  }
  std::string text;
  // A null address skips the loop and gives ""; a failed read keeps what came before it.
  for (std::size_t i = 0; address != 0 && i < limit; ++i) {
    char c = 0;
    if (!core.read(address + static_cast<std::uint32_t>(i), &c, 1) || c == '\0') break;
    text.push_back(c);
  }
  return text;
}

// On false `out` is untouched. On true the report's pointers lead into `out`'s own strings, so a
// copy of `out` still points at the original's.
bool read_kernel_error(const UnicornCore &core, std::uint32_t address, ImageKernelError *out) {
  std::uint8_t bytes[kReportBytes];
  if (!core.read(address, bytes, sizeof bytes)) return false;
  port::KernelErrorReport &r = out->report;
  r.error = static_cast<port::KernelError>(bytes[0]);
  out->service = read_image_string(core, word_at(bytes, 4));
  r.task_id = word_at(bytes, 8);
  out->task_name = read_image_string(core, word_at(bytes, 12));
  r.vector = word_at(bytes, 16);
  r.level = word_at(bytes, 20);
  r.kernel_level = word_at(bytes, 24);
  r.code = word_at(bytes, 28);
  r.stack_bytes = word_at(bytes, 32);
  r.pool_free_bytes = word_at(bytes, 36);
  // A null service stays null, while a null task name becomes "".
  r.service = word_at(bytes, 4) != 0 ? out->service.c_str() : nullptr;
  r.task_name = out->task_name.c_str();
  return true;
}

// A task seen before under the same id keeps its first order and name.
void TaskStacks::switched_to(std::uint32_t context, std::uint32_t id, const std::string &name) {
  auto [at, added] = tasks_.try_emplace(context, Task{next_order_, id, name});
  if (added) {
    ++next_order_;
  } else if (at->second.id != id) {  // a new task in an ended one's memory
    // The new task takes a fresh order, so it sorts after those already known.
    at->second = Task{next_order_++, id, name};
  }
}

std::vector<TaskStack> TaskStacks::measure(const UnicornCore &core) const {
  std::vector<std::pair<std::uint64_t, TaskStack>> found;
  for (const auto &[context, task] : tasks_) {
    std::uint32_t bottom = 0;
    std::uint32_t bytes = 0;
    // An unreadable or implausible context is left out of this result but stays recorded.
    if (!core.read_word(context + kContextStackBottom, &bottom) ||
        !core.read_word(context + kContextStackBytes, &bytes) || bytes > kMaxStackBytes)
      continue;
    // Counts intact words upwards from the bottom, as the stack grows down: 1024 bytes with 200
    // words intact means 1024 - 800 = 224 used. An unreadable word ends the count, so the rest is
    // reported as used.
    std::uint32_t untouched = 0;
    for (std::uint32_t word = 0; untouched < bytes / 4; ++untouched) {
      if (!core.read_word(bottom + untouched * 4, &word) || word != kFillPattern) break;
    }
    found.push_back({task.order, TaskStack{task.name, bytes, bytes - untouched * 4, true}});
  }
  // The map iterates by context address, so first-run order has to be restored here.
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<TaskStack> stacks;
  for (auto &f : found) stacks.push_back(std::move(f.second));
  return stacks;
}

}  // namespace potlamp::sim::image
