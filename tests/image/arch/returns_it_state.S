@ An exception taken inside an IT block (at an unmask there) stacks the IT state in the frame's
@ xPSR, and the return resumes the block: its remaining instruction keeps its condition.
#include "arch.inc"
    vectors pendsv=pendsv

    .thumb_func
reset:
    store SHPR3, 0x00800000           @ PendSV 0x80
    movs r0, #0x40
    msr basepri, r0
    store ICSR, PENDSVSET
    movs r0, #0
    movs r1, #0
    movs r2, #0
    cmp r0, #0                        @ EQ
    itte eq
    msreq basepri, r0                 @ unmasks: PendSV is taken before the next instruction
    moveq r1, #1
    movne r2, #3                      @ condition false: must not run
    adds r2, #2
    ldr r0, =taken
    ldr r0, [r0]
    expect r0, 1, 1
    expect r1, 1, 2
    expect r2, 2, 3
    ldr r0, =stacked_it
    ldr r0, [r0]
    cmp r0, #0
    bne 1f
    movs r0, #4                       @ the frame's xPSR had no IT state
    b finish
1:  pass

    .thumb_func
pendsv:
    ldr r0, [sp, #28]
    ldr r1, =0x0600FC00               @ IT[7:0] in bits 26:25 and 15:10
    and r0, r0, r1
    ldr r1, =stacked_it
    str r0, [r1]
    ldr r0, =taken
    movs r1, #1
    str r1, [r0]
    movs r1, #0x55                    @ the handler's own condition flags and registers
    cmp r1, #0x56
    bx lr

    define_exit
    .bss
taken: .word 0
stacked_it: .word 0
