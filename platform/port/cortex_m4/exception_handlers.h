// Exception entry points of the Cortex-M4F port, for the board's vector table.
#pragma once

#include <cstdint>

extern "C" {

// PendSV: the task switch (context_switch.S).
void potlamp_pendsv_handler();
// Every interrupt and system exception the kernel dispatches: SysTick, SVCall, NMI, IRQs.
void potlamp_irq_entry();

// Called by the PendSV handler with the outgoing task's saved stack pointer; returns the stack
// pointer of the task to resume.
std::uint32_t potlamp_port_switch(std::uint32_t saved_stack_pointer);
// Starts the first task from its saved stack pointer (context_switch.S). Never returns.
[[noreturn]] void potlamp_port_start_first(std::uint32_t stack_pointer);
// The first frame of every task (context_switch.S): calls the entry in r1 with the argument in
// r0. Its return address is undefined to an unwinder, so a backtrace ends there.
void potlamp_port_task_entry();
// Where a task goes if its entry ever returns (the kernel's never does).
[[noreturn]] void potlamp_port_task_returned();
}
