@ An SVC whose priority does not preempt the running handler is not taken: it escalates to
@ HardFault with HFSR.FORCED (and no CFSR bit), the SVC as the stacked return address's
@ predecessor.
#include "arch.inc"
    vectors hardfault=hardfault, svcall=svcall, pendsv=pendsv

    .thumb_func
reset:
    store SHPR2, 0x80000000           @ SVCall 0x80
    store SHPR3, 0x00400000           @ PendSV 0x40
    store ICSR, PENDSVSET
    movs r0, #1
    b finish

    .thumb_func
pendsv:
    svc #3
after_svc:
    movs r0, #2
    b finish

    .thumb_func
svcall:
    movs r0, #3
    b finish

    .thumb_func
hardfault:
    load r0, HFSR
    expect r0, 0x40000000, 10         @ FORCED
    load r0, CFSR
    expect r0, 0, 11
    ldr r0, [sp, #24]
    expect r0, after_svc, 12          @ SVC's return address: the instruction after it
    pass

    define_exit
