// Stackful context switch for AArch64 (AAPCS64): saves the callee-saved registers x19-x30 and
// d8-d15 on the current stack, stores the stack pointer, loads the other one and restores its
// registers. The call frame information describes the same frame on either stack, so a
// debugger unwinds through the switch at every instruction.
//   void potlamp_switch_stack(void **save_sp, void *new_sp)
    .text
    .globl potlamp_switch_stack
    .type potlamp_switch_stack, %function
    .p2align 4
potlamp_switch_stack:
    .cfi_startproc
    .cfi_remember_state
    sub sp, sp, #160
    .cfi_def_cfa_offset 160
    stp x19, x20, [sp, #0]
    stp x21, x22, [sp, #16]
    stp x23, x24, [sp, #32]
    stp x25, x26, [sp, #48]
    stp x27, x28, [sp, #64]
    stp x29, x30, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    .cfi_offset x19, -160
    .cfi_offset x20, -152
    .cfi_offset x21, -144
    .cfi_offset x22, -136
    .cfi_offset x23, -128
    .cfi_offset x24, -120
    .cfi_offset x25, -112
    .cfi_offset x26, -104
    .cfi_offset x27, -96
    .cfi_offset x28, -88
    .cfi_offset x29, -80
    .cfi_offset x30, -72
    .cfi_offset d8, -64
    .cfi_offset d9, -56
    .cfi_offset d10, -48
    .cfi_offset d11, -40
    .cfi_offset d12, -32
    .cfi_offset d13, -24
    .cfi_offset d14, -16
    .cfi_offset d15, -8
    mov x9, sp
    str x9, [x0]
    mov sp, x1
    ldp x19, x20, [sp, #0]
    ldp x21, x22, [sp, #16]
    ldp x23, x24, [sp, #32]
    ldp x25, x26, [sp, #48]
    ldp x27, x28, [sp, #64]
    ldp x29, x30, [sp, #80]
    ldp d8, d9, [sp, #96]
    ldp d10, d11, [sp, #112]
    ldp d12, d13, [sp, #128]
    ldp d14, d15, [sp, #144]
    add sp, sp, #160
    .cfi_restore_state
    ret
    .cfi_endproc
    .size potlamp_switch_stack, .-potlamp_switch_stack

// Lays out a new stack below `top` so that the first switch to it runs entry(argument):
// x19 holds the entry function, x20 its argument, x30 the trampoline below.
//   void *potlamp_initial_stack(void *top, void (*entry)(void *), void *argument)
    .globl potlamp_initial_stack
    .type potlamp_initial_stack, %function
potlamp_initial_stack:
    .cfi_startproc
    and x0, x0, #0xfffffffffffffff0
    sub x0, x0, #160
    stp x1, x2, [x0, #0]
    stp xzr, xzr, [x0, #16]
    stp xzr, xzr, [x0, #32]
    stp xzr, xzr, [x0, #48]
    stp xzr, xzr, [x0, #64]
    adrp x3, potlamp_fiber_start
    add x3, x3, :lo12:potlamp_fiber_start
    stp xzr, x3, [x0, #80]              // x29 = 0 ends frame-pointer unwinding
    stp xzr, xzr, [x0, #96]
    stp xzr, xzr, [x0, #112]
    stp xzr, xzr, [x0, #128]
    stp xzr, xzr, [x0, #144]
    ret
    .cfi_endproc
    .size potlamp_initial_stack, .-potlamp_initial_stack

// First code of a new stack: x19 holds the entry function, x20 its argument. The entry never
// returns; the undefined return address ends a debugger's backtrace here.
    .globl potlamp_fiber_start
    .type potlamp_fiber_start, %function
potlamp_fiber_start:
    .cfi_startproc
    .cfi_undefined x30
    mov x0, x20
    blr x19
    brk #0
    .cfi_endproc
    .size potlamp_fiber_start, .-potlamp_fiber_start

    .section .note.GNU-stack,"",%progbits
