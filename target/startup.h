// Cortex-M start-up shared by the board images: what the linker script and each board supply.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Linker script symbols.
extern std::uint32_t __stack_top[];  // initial main stack pointer (the handlers' stack)
extern std::uint32_t __data_load[];  // .data's image in flash
extern std::uint32_t __data_start[];
extern std::uint32_t __data_end[];
extern std::uint32_t __bss_start[];
extern std::uint32_t __bss_end[];
extern void (*__preinit_array_start[])();
extern void (*__preinit_array_end[])();
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

[[noreturn]] void potlamp_reset_handler();
// Hard fault, memory management, bus and usage faults: the board decides what a fault means.
[[noreturn]] void potlamp_fault_handler();

int main();
}

namespace potlamp::target {

// The board's hardware set-up right after reset, before RAM is initialised: it may use no
// static data.
void system_init();

using Handler = void (*)();

// The vector table: the initial stack pointer, 15 system exceptions, then the board's IRQs.
template <std::size_t IrqCount>
struct VectorTable {
  const void *initial_stack;
  Handler system[15];  // exceptions 1..15
  Handler irq[IrqCount];
};

// Every IRQ, SysTick, SVCall, DebugMonitor and NMI go to the kernel's dispatcher (which counts
// the ones nobody installed a handler for); PendSV is the task switch; faults go to the board.
template <std::size_t IrqCount>
consteval VectorTable<IrqCount> make_vector_table(Handler dispatch, Handler pendsv) {
  VectorTable<IrqCount> table{};
  table.initial_stack = __stack_top;
  table.system[0] = potlamp_reset_handler;  // 1 reset
  table.system[1] = dispatch;               // 2 NMI
  table.system[2] = potlamp_fault_handler;  // 3 hard fault
  table.system[3] = potlamp_fault_handler;  // 4 memory management fault
  table.system[4] = potlamp_fault_handler;  // 5 bus fault
  table.system[5] = potlamp_fault_handler;  // 6 usage fault
  table.system[10] = dispatch;              // 11 SVCall
  table.system[11] = dispatch;              // 12 debug monitor
  table.system[13] = pendsv;                // 14 PendSV
  table.system[14] = dispatch;              // 15 SysTick
  for (auto &entry : table.irq) entry = dispatch;
  return table;
}

}  // namespace potlamp::target
