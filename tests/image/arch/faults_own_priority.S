@ An enabled UsageFault is taken at its own priority (SHPR1): one that cannot preempt the running
@ handler escalates to HardFault (FORCED), one that can is taken as UsageFault.
#include "arch.inc"
    vectors hardfault=hardfault, usagefault=usagefault, svcall=svcall

    .thumb_func
reset:
    store SHCSR, 0x00040000
    store SHPR1, 0x00C00000           @ UsageFault 0xC0
    store SHPR2, 0x40000000           @ SVCall 0x40
    svc #1                            @ a UDF in SVCall: HardFault
    store SHPR1, 0x00200000           @ UsageFault 0x20
    svc #2                            @ now UsageFault
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 0x36, 1                @ HardFault (3), then UsageFault (6)
    pass

    .thumb_func
svcall:
    b 1f
1:  udf #0
    bx lr

    .macro record n
    ldr r0, =seen
    ldr r1, [r0]
    lsl r1, r1, #4
    adds r1, #\n
    str r1, [r0]
    skip_faulting
    store CFSR, 0xFFFFFFFF
    store HFSR, 0xFFFFFFFF
    bx lr
    .endm

    .thumb_func
hardfault:
    load r0, HFSR
    expect r0, 0x40000000, 10
    record 3

    .thumb_func
usagefault:
    load r0, HFSR
    expect r0, 0, 20
    record 6

    define_exit
    .bss
seen: .word 0
