@ A pending exception that MSR BASEPRI or CPSIE unmasks is taken before the next instruction;
@ SVC enters SVCall with the instruction after it as the return address.
#include "test_program.inc"
    vectors svcall=svcall, pendsv=pendsv

    .type reset, %function
    .thumb_func
reset:
    ldr r0, =SHPR3
    ldr r1, =0x00800000              @ PendSV 0x80
    str r1, [r0]
    movs r0, #0x40
    msr basepri, r0                  @ masks 0x40 and below in urgency
    pend PENDSVSET
    b 1f
1:  ldr r0, =taken
    ldr r0, [r0]
    expect r0, 0, 1                  @ masked: not taken across block boundaries
    movs r0, #0
    msr basepri, r0
after_basepri:
    nop
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, after_basepri, 2

    cpsid i
    pend PENDSVSET
    b 2f
2:  ldr r0, =return_pc
    movs r1, #0
    str r1, [r0]
    cpsie i
after_cpsie:
    nop
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, after_cpsie, 3

    svc #5
after_svc:
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, after_svc, 4
    pass

    .type pendsv, %function
    .thumb_func
pendsv:
    ldr r0, =taken
    movs r1, #1
    str r1, [r0]
    .type svcall, %function
    .thumb_func
svcall:
    ldr r0, [sp, #24]                @ the stacked return address
    ldr r1, =return_pc
    str r0, [r1]
    bx lr

    define_exit
    .bss
taken: .word 0
return_pc: .word 0
