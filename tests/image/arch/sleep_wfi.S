@ WFI sleeps until an exception that would preempt is pending; with PRIMASK set it still wakes,
@ and the exception is taken once PRIMASK clears.
#include "arch.inc"
    vectors systick=systick

    .thumb_func
reset:
    store SYST_RVR, 9999
    store SYST_CVR, 0
    cpsid i
    store SYST_CSR, 7
    wfi
    ldr r0, =ticks
    ldr r0, [r0]
    expect r0, 0, 1                   @ woken, not yet taken
    cpsie i
    nop
    ldr r0, =ticks
    ldr r0, [r0]
    expect r0, 1, 2
    store SYST_CSR, 0
    pass

    .thumb_func
systick:
    ldr r0, =ticks
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
ticks: .word 0
