@ An unaligned LDRD, LDM or STM takes a UsageFault with CFSR.UNALIGNED whatever CCR.UNALIGN_TRP
@ says.
#include "arch.inc"
    vectors usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    ldr r4, =scratch + 1
    b 1f
1:  ldrd r0, r1, [r4]
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 1
    b 2f
2:  ldm r4, {r0, r1}
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 2, 2
    b 3f
3:  stm r4!, {r0, r1}
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 3, 3
    pass

    .thumb_func
usagefault:
    load r0, CFSR
    expect r0, 0x01000000, 10         @ UNALIGNED
    store CFSR, 0x01000000
    skip_faulting
    ldr r1, =seen
    ldr r2, [r1]
    adds r2, #1
    str r2, [r1]
    bx lr

    define_exit
    .bss
seen: .word 0
scratch: .word 0, 0, 0, 0
