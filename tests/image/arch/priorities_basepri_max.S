@ MSR BASEPRI_MAX writes only a more urgent, non-zero value; BASEPRI masks exceptions of its
@ priority and below in urgency.
#include "arch.inc"
    vectors pendsv=pendsv

    .thumb_func
reset:
    store SHPR3, 0x00800000           @ PendSV 0x80
    movs r0, #0x80
    msr basepri_max, r0
    movs r0, #0xC0
    msr basepri_max, r0               @ less urgent: ignored
    mrs r0, basepri
    expect r0, 0x80, 1
    movs r0, #0
    msr basepri_max, r0               @ zero: ignored
    mrs r0, basepri
    expect r0, 0x80, 2
    store ICSR, PENDSVSET
    ldr r0, =taken
    ldr r0, [r0]
    expect r0, 0, 3                   @ masked at its own priority
    movs r0, #0
    msr basepri, r0
    nop
    ldr r0, =taken
    ldr r0, [r0]
    expect r0, 1, 4
    pass

    .thumb_func
pendsv:
    ldr r0, =taken
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
taken: .word 0
