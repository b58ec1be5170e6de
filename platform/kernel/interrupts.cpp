// The kernel's interrupt table, its dispatcher and critical sections.
#include "fault_hook.h"
#include "kernel_data.h"

namespace potlamp::kernel {

// Called by the port for every interrupt and exception that the kernel handles.
void dispatch_interrupt(std::uint32_t vector) {
  if (vector >= kVectorCount) return;
  KernelData &k = data();
  const std::uint32_t outer_vector = k.handler_vector;
  k.handler_vector = vector;  // for the checks of the services it calls
  ++k.isr_nesting;
  InterruptEntry entry = k.vectors[vector];
  entry.handler(entry.data);
  --k.isr_nesting;
  k.handler_vector = outer_vector;
}

}  // namespace potlamp::kernel

using namespace potlamp::kernel;

namespace {
// Vectors below the first peripheral interrupt belong to the kernel.
constexpr _mqx_uint kFirstInstallableVector = 16;
}  // namespace

extern "C" {

// An interrupt nobody installed a handler for: left alone. The line stays as the hardware leaves
// it; a level-triggered source that keeps asserting is the installer's bug.
void _int_default_isr(void *) {}

INT_ISR_FPTR _int_get_default_isr(void) {
  return _int_default_isr;
}

INT_ISR_FPTR _int_install_isr(_mqx_uint vector, INT_ISR_FPTR isr, void *isr_data) {
  // It returns no code, so a chosen value is not used: the task's error says why.
  if (potlamp::fault::inject(potlamp::fault::Op::int_install_isr).fails) {
    set_error(MQX_OUT_OF_MEMORY);
    return nullptr;
  }
  if (refuse_in_handler("_int_install_isr", true)) return nullptr;
  if (vector < kFirstInstallableVector || vector >= kVectorCount || isr == nullptr) {
    set_error(MQX_INVALID_PARAMETER);
    return nullptr;
  }
  _int_disable();
  InterruptEntry &entry = data().vectors[vector];
  INT_ISR_FPTR previous = entry.handler;
  entry = InterruptEntry{isr, isr_data};
  _int_enable();
  return previous;
}

// Critical sections nest; the outermost one masks the levels MQX_HARDWARE_INTERRUPT_LEVEL_MAX..7.
void _int_disable(void) {
  KernelData &k = data();
  if (k.disable_depth++ == 0) {
    potlamp::port::mask_from(k.kernel_level);
  }
}

void _int_enable(void) {
  KernelData &k = data();
  if (k.disable_depth == 0) return;
  if (--k.disable_depth == 0) {
    potlamp::port::unmask_all();
  }
}

}  // extern "C"
