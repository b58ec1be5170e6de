@ Every unmask takes a pending exception before the next instruction: CPSIE i, CPSIE f, CPSIE if,
@ MSR PRIMASK and MSR FAULTMASK; the stacked return address is the instruction after it.
#include "arch.inc"
    vectors pendsv=pendsv

    .macro masked_then unmask, code
    cpsid i
    store ICSR, PENDSVSET
    \unmask
.Lafter\@:
    nop
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, .Lafter\@, \code
    .endm

    .macro msr_primask_zero
    movs r1, #0
    msr primask, r1
    .endm

    .thumb_func
reset:
    masked_then "cpsie i", 1
    masked_then "cpsie if", 2
    masked_then msr_primask_zero, 3
    cpsie i
    cpsid f
    store ICSR, PENDSVSET
    cpsie f
after_f:
    nop
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, after_f, 4
    cpsid f
    store ICSR, PENDSVSET
    movs r1, #0
    msr faultmask, r1
after_faultmask:
    nop
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, after_faultmask, 5
    pass

    .thumb_func
pendsv:
    ldr r0, [sp, #24]
    ldr r1, =return_pc
    str r0, [r1]
    bx lr

    define_exit
    .bss
return_pc: .word 0
