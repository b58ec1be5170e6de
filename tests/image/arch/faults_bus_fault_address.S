@ With SHCSR.BUSFAULTENA a load from no memory is a precise BusFault: CFSR.PRECISERR and
@ BFARVALID, BFAR the address, the load as the stacked return address.
#include "arch.inc"
    vectors busfault=busfault

    .equ NO_MEMORY, 0xF0000000

    .thumb_func
reset:
    store SHCSR, 0x00020000
    ldr r4, =NO_MEMORY
    b 1f
1:
load_at:
    ldr r0, [r4]
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 1
    pass

    .thumb_func
busfault:
    mrs r0, ipsr
    expect r0, 5, 10
    load r0, CFSR
    expect r0, 0x00008200, 11         @ BFARVALID, PRECISERR
    load r0, BFAR
    expect r0, NO_MEMORY, 12
    ldr r0, [sp, #24]
    expect r0, load_at, 13
    skip_faulting
    ldr r0, =seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
