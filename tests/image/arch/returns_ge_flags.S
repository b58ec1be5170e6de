@ The frame's xPSR holds GE[3:0], and the exception return restores them with the flags.
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    ldr r0, =0x000A0000               @ GE = 0b1010
    msr apsr_g, r0
    svc #1
    mrs r0, apsr
    expect_bits r0, 0x000F0000, 0x000A0000, 1
    pass

    .thumb_func
svcall:
    ldr r0, [sp, #28]
    expect_bits r0, 0x000F0000, 0x000A0000, 10
    ldr r0, =0x00050000
    msr apsr_g, r0                    @ the handler's own GE
    bx lr

    define_exit
