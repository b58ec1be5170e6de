// Image mode's side of the seam to the image's kernel (platform/port/cortex_m4/image_seam.h):
// the functions through which the board port tells of task switches, tasks' ends, kernel errors
// and halts, found by name in the ELF's symbol table, and what their arguments say, read from
// the core's registers and memory at their entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel_error.h"
#include "sim/board/board.h"
#include "sim/image/elf_image.h"
#include "sim/image/unicorn_core.h"

namespace potlamp::sim::image {

struct KernelSeam {
  std::optional<std::uint32_t> task_switched;  // potlamp_task_switched(id, name, context)
  std::optional<std::uint32_t> task_released;  // potlamp_task_released(context)
  std::optional<std::uint32_t> kernel_error;   // potlamp_kernel_error(report)
  std::optional<std::uint32_t> halted;         // potlamp_halted(reason)

  static KernelSeam find(const ElfImage &image);
  // One line saying which functions the image lacks and what the run cannot show for it, or ""
  // when it has them all.
  std::string warning(const std::string &image_name) const;
};

// A report as potlamp_kernel_error got it, with copies of its strings (report's point at them).
struct ImageKernelError {
  port::KernelErrorReport report{};
  std::string service;
  std::string task_name;
};
// Reads the report at `address` (the function's first argument); false when it is not in memory.
bool read_kernel_error(const UnicornCore &core, std::uint32_t address, ImageKernelError *out);
// A NUL-ended string of the image, at most `limit` bytes ("" where it cannot be read).
std::string read_image_string(const UnicornCore &core, std::uint32_t address, std::size_t limit = 63);

// The tasks the image's kernel switched to and has not ended, by the address of their context,
// and each one's stack measured in the image's RAM: the words at its bottom still holding the
// fill pattern were never written.
class TaskStacks {
 public:
  void switched_to(std::uint32_t context, std::uint32_t id, const std::string &name);
  void released(std::uint32_t context) { tasks_.erase(context); }
  // In the order the tasks first ran.
  std::vector<TaskStack> measure(const UnicornCore &core) const;

 private:
  struct Task {
    std::uint64_t order;
    std::uint32_t id;
    std::string name;
  };
  std::map<std::uint32_t, Task> tasks_;
  std::uint64_t next_order_ = 0;
};

}  // namespace potlamp::sim::image
