// Kernel start-up: _mqx, the initialisation task and the idle task.
#include "kernel_data.h"
#include "kernel_inspection.h"

namespace potlamp::kernel {
namespace {

// The kernel's own tasks come from these templates; their priorities are set at start-up.
void init_task_body(uint32_t);
void idle_task_body(uint32_t);
constexpr TASK_TEMPLATE_STRUCT kInitTemplate = {0, init_task_body, 1024, 0, kInitTaskName, 0, 0, 0};
constexpr TASK_TEMPLATE_STRUCT kIdleTemplate = {0, idle_task_body, 512, 0, kIdleTaskName, 0, 0, 0};

// Out of line and without arguments to speak of, so that the start-up's own path stays as short
// as a bare halt would leave it.
[[noreturn, gnu::cold, gnu::noinline]] void priorities_exhausted(_mqx_uint lowest) {
  startup_failed(potlamp::port::KernelError::priorities_exhausted, nullptr, kPriorityLevels, lowest);
}

[[noreturn, gnu::cold, gnu::noinline]] void kernel_tasks_not_created() {
  startup_failed(potlamp::port::KernelError::kernel_tasks_not_created, nullptr, MQX_OUT_OF_MEMORY, 0);
}

// Runs _bsp_init, then creates the auto-start tasks in table order, none of which runs before
// all are created; then ends, and the kernel destroys it.
void init_task_body(uint32_t) {
  _bsp_init();
  data().active->preemption_disabled = true;  // not even a tick lets an auto-start task run early
  for (const TASK_TEMPLATE_STRUCT *t = data().init->TASK_TEMPLATE_LIST; t->TASK_TEMPLATE_INDEX != 0; ++t) {
    if ((t->TASK_ATTRIBUTES & MQX_AUTO_START_TASK) == 0) continue;
    _mqx_uint error = MQX_OK;
    if (t->TASK_ADDRESS == nullptr) error = MQX_INVALID_PARAMETER;
    if (error != MQX_OK || create_task(t, t->TASK_PRIORITY, t->CREATION_PARAMETER, false, &error) == nullptr)
      startup_failed(potlamp::port::KernelError::task_not_created, t, error, t->TASK_PRIORITY);
  }
}

void idle_task_body(uint32_t) {
  for (;;) {
    _int_disable();
    reap_zombie();
    _int_enable();
    potlamp::port::idle();
  }
}

}  // namespace
}  // namespace potlamp::kernel

using namespace potlamp::kernel;

extern "C" {

void _mqx(const MQX_INITIALIZATION_STRUCT *init_ptr) {
  KernelData &k = data();
  k = KernelData{};
  k.init = init_ptr;
  k.kernel_level = init_ptr->MQX_HARDWARE_INTERRUPT_LEVEL_MAX;
  k.tick_hz = init_ptr->TICK_FREQUENCY != 0 ? init_ptr->TICK_FREQUENCY : 200;
  k.next_task_number = 1;
  k.disable_depth = 1;  // interrupts stay masked until the first task runs
  potlamp::port::mask_from(k.kernel_level);

  for (std::uint32_t v = 0; v < kVectorCount; ++v) {
    k.vectors[v] = InterruptEntry{_int_default_isr, reinterpret_cast<void *>(std::uintptr_t{v})};
  }
  k.vectors[potlamp::port::kTickVector] = InterruptEntry{tick_isr, nullptr};

  // The largest priority number in the list is the lowest application priority; the kernel's
  // initialisation task runs one below it and its idle task two below.
  _mqx_uint lowest = 0;
  for (const TASK_TEMPLATE_STRUCT *t = init_ptr->TASK_TEMPLATE_LIST; t->TASK_TEMPLATE_INDEX != 0; ++t) {
    if (t->TASK_PRIORITY > lowest) lowest = t->TASK_PRIORITY;
  }
  if (lowest + 2 >= kPriorityLevels) priorities_exhausted(lowest);
  k.lowest_task_priority = lowest;
  k.init_priority = lowest + 1;
  k.idle_priority = lowest + 2;

  pool_init(init_ptr->START_OF_KERNEL_MEMORY, init_ptr->END_OF_KERNEL_MEMORY);
  io_init();
  potlamp::cpu::init_exceptions(k.kernel_level);

  _mqx_uint error = MQX_OK;
  TaskDescriptor *idle = create_task(&kIdleTemplate, k.idle_priority, 0, false, &error);
  TaskDescriptor *init = create_task(&kInitTemplate, k.init_priority, 0, false, &error);
  if (idle == nullptr || init == nullptr) kernel_tasks_not_created();

  potlamp::port::start_tick(k.tick_hz);
  k.active = init;
  k.disable_depth = 0;
  potlamp::port::task_switched(init->id, init->task_template->TASK_NAME, init->context);
  potlamp::port::start_first_task(init->context);
}

const MQX_INITIALIZATION_STRUCT *_mqx_get_initialization(void) {
  return data().init;
}

}  // extern "C"
