@ An FP instruction while CPACR leaves CP10 and CP11 off takes a UsageFault with CFSR.NOCP.
#include "arch.inc"
    vectors usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    b 1f
1:
fp_at:
    vmov s0, r0
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 1
    pass

    .thumb_func
usagefault:
    load r0, CFSR
    expect r0, 0x00080000, 10         @ NOCP
    ldr r0, [sp, #24]
    expect r0, fp_at, 11
    skip_faulting
    ldr r0, =seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
