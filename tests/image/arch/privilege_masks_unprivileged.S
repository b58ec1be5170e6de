@ PRIMASK set before the thread drops its privilege keeps masking in unprivileged thread mode,
@ though the thread's own MRS reads it as zero: a PendSV made pending waits, and an SVC, which
@ cannot preempt a masked core, escalates to HardFault.
#include "arch.inc"
    vectors hardfault=hardfault, svcall=svcall, pendsv=pendsv

    .thumb_func
reset:
    cpsid i
    store ICSR, PENDSVSET             @ pending, masked
    movs r0, #1                       @ nPRIV
    msr control, r0
    isb
    nop
    nop
    ldr r0, =pendsv_runs
    ldr r0, [r0]
    expect r0, 0, 1
    svc #0
    movs r0, #2                       @ the SVC was taken or ignored
    b finish

    .thumb_func
svcall:
    movs r0, #3
    b finish

    .thumb_func
pendsv:
    ldr r0, =pendsv_runs
    movs r1, #1
    str r1, [r0]
    bx lr

    .thumb_func
hardfault:
    load r0, HFSR
    expect r0, 0x40000000, 10         @ FORCED
    ldr r0, =pendsv_runs
    ldr r0, [r0]
    expect r0, 0, 11
    pass

    define_exit
    .bss
pendsv_runs: .word 0
