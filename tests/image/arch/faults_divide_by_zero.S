@ SDIV and UDIV by zero give 0, unless CCR.DIV_0_TRP is set: then a UsageFault with
@ CFSR.DIVBYZERO.
#include "arch.inc"
    vectors usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    movs r1, #7
    movs r2, #0
    udiv r0, r1, r2
    expect r0, 0, 1
    sdiv r0, r1, r2
    expect r0, 0, 2
    store CCR, 0x210                  @ STKALIGN, DIV_0_TRP
    b 1f
1:
divide:
    udiv r0, r1, r2
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 3
    pass

    .thumb_func
usagefault:
    load r0, CFSR
    expect r0, 0x02000000, 10         @ DIVBYZERO
    ldr r0, [sp, #24]
    expect r0, divide, 11
    skip_faulting
    ldr r0, =seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
