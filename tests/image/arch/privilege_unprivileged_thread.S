@ Exceptions work from unprivileged thread mode: the handler runs privileged and reads and
@ writes MSP, PSP, BASEPRI and CONTROL whatever the thread's privilege; the thread itself cannot
@ (its MSR BASEPRI is ignored, its MRS BASEPRI reads zero).
#include "arch.inc"
    vectors svcall=svcall, pendsv=pendsv

    .thumb_func
reset:
    ldr r0, =PROCESS_STACK_TOP
    msr psp, r0
    movs r0, #3                       @ nPRIV, SPSEL
    msr control, r0
    isb
    movs r0, #0x40
    msr basepri, r0                   @ unprivileged: ignored
    mrs r0, basepri
    expect r0, 0, 1
    svc #1                            @ the handler raises BASEPRI and drops nPRIV
    mrs r0, control
    expect r0, 2, 2
    mrs r0, basepri
    expect r0, 0x40, 3
    movs r0, #0
    msr basepri, r0
    store ICSR, PENDSVSET             @ privileged again: a PendSV
    ldr r0, =pendsv_psp
    ldr r0, [r0]
    expect r0, PROCESS_STACK_TOP - 32, 4
    pass

    .thumb_func
svcall:
    mrs r0, psp
    expect r0, PROCESS_STACK_TOP - 32, 10
    mrs r0, msp
    expect r0, STACK_TOP, 11
    mrs r0, control
    expect r0, 1, 12                  @ nPRIV kept, SPSEL 0 in handler mode
    movs r0, #0x40
    msr basepri, r0
    mrs r1, basepri
    expect r1, 0x40, 13
    movs r0, #0
    msr control, r0                   @ thread mode will be privileged
    bx lr

    .thumb_func
pendsv:
    mrs r0, psp
    ldr r1, =pendsv_psp
    str r0, [r1]
    bx lr

    define_exit
    .bss
pendsv_psp: .word 0
