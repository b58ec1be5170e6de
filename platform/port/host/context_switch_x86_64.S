// Stackful context switch for x86-64 System V: saves the callee-saved registers on the current
// stack, stores the stack pointer, loads the other one and restores its registers.
//   void potlamp_switch_stack(void **save_sp, void *new_sp)
    .text
    .globl potlamp_switch_stack
    .type potlamp_switch_stack, @function
potlamp_switch_stack:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size potlamp_switch_stack, .-potlamp_switch_stack

// First code of a new stack: r12 holds the entry function, r13 its argument.
    .globl potlamp_fiber_start
    .type potlamp_fiber_start, @function
potlamp_fiber_start:
    .cfi_startproc
    .cfi_undefined rip
    movq %r13, %rdi
    callq *%r12
    ud2
    .cfi_endproc
    .size potlamp_fiber_start, .-potlamp_fiber_start

    .section .note.GNU-stack,"",@progbits
