@ EXC_RETURN in LR: 0xFFFFFFF9 for an exception taken from thread mode on MSP, 0xFFFFFFF1 for one
@ that preempted a handler; each returns to where it was taken.
#include "arch.inc"
    vectors svcall=svcall, pendsv=pendsv

    .thumb_func
reset:
    store SHPR2, 0x80000000           @ SVCall 0x80
    store SHPR3, 0x00400000           @ PendSV 0x40: preempts SVCall
    svc #1
    ldr r0, =steps
    ldr r0, [r0]
    expect r0, 3, 1
    pass

    .thumb_func
svcall:
    expect lr, 0xFFFFFFF9, 10
    push {lr}
    ldr r0, =steps
    movs r1, #1
    str r1, [r0]
    store ICSR, PENDSVSET             @ preempts at once
    ldr r0, =steps
    ldr r1, [r0]
    expect r1, 2, 11                  @ PendSV ran before this
    movs r1, #3
    str r1, [r0]
    pop {pc}

    .thumb_func
pendsv:
    expect lr, 0xFFFFFFF1, 20
    mrs r0, ipsr
    expect r0, 14, 21
    ldr r0, =steps
    ldr r1, [r0]
    expect r1, 1, 22
    movs r1, #2
    str r1, [r0]
    bx lr

    define_exit
    .bss
steps: .word 0
