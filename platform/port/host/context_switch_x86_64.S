// Stackful context switch for x86-64 System V: saves the callee-saved registers on the current
// stack, stores the stack pointer, loads the other one and restores its registers. The call
// frame information describes the same frame on either stack, so a debugger unwinds through the
// switch at every instruction.
//   void potlamp_switch_stack(void **save_sp, void *new_sp)
    .text
    .globl potlamp_switch_stack
    .type potlamp_switch_stack, @function
potlamp_switch_stack:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r15, 0
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore r15
    popq %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore r14
    popq %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore r13
    popq %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore r12
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbx
    popq %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbp
    ret
    .cfi_endproc
    .size potlamp_switch_stack, .-potlamp_switch_stack

// Lays out a new stack below `top` so that the first switch to it runs entry(argument): the
// frame potlamp_switch_stack pops (r15, r14, r13 = argument, r12 = entry, rbx, rbp = 0, return
// address = the trampoline below). After its `ret` the stack pointer is 16-byte aligned, as the
// call in the trampoline needs.
//   void *potlamp_initial_stack(void *top, void (*entry)(void *), void *argument)
    .globl potlamp_initial_stack
    .type potlamp_initial_stack, @function
potlamp_initial_stack:
    .cfi_startproc
    andq $-16, %rdi
    leaq -72(%rdi), %rax
    movq $0, 0(%rax)
    movq $0, 8(%rax)
    movq %rdx, 16(%rax)
    movq %rsi, 24(%rax)
    movq $0, 32(%rax)
    movq $0, 40(%rax)                   // rbp = 0 ends frame-pointer unwinding
    leaq potlamp_fiber_start(%rip), %rcx
    movq %rcx, 48(%rax)
    ret
    .cfi_endproc
    .size potlamp_initial_stack, .-potlamp_initial_stack

// First code of a new stack: r12 holds the entry function, r13 its argument. The entry never
// returns; the undefined return address ends a debugger's backtrace here.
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
