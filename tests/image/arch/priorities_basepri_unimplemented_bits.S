@ BASEPRI implements the same priority bits as the priority registers: the others read as zero
@ (an implementation keeps the top bits of the byte).
#include "arch.inc"
    vectors

    .thumb_func
reset:
    ldr r0, =NVIC_IPR
    movs r1, #0xFF
    strb r1, [r0]
    ldrb r4, [r0]                     @ the implemented bits of a priority
    movs r0, #0xFF
    msr basepri, r0
    mrs r0, basepri
    expect_same r0, r4, 1
    movs r1, #0x10                    @ the lowest bit of four implemented
    msr basepri, r1
    mrs r0, basepri
    and r1, r1, r4
    expect_same r0, r1, 2
    pass

    define_exit
