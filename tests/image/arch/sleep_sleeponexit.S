@ With SCR.SLEEPONEXIT a return from the last active handler to thread mode sleeps instead of
@ running the thread: the handler runs once a tick, the thread not again until the handler clears
@ the bit.
#include "arch.inc"
    vectors systick=systick

    .thumb_func
reset:
    store SCR, 2                      @ SLEEPONEXIT
    store SYST_RVR, 999
    store SYST_CVR, 0
    store SYST_CSR, 7
    ldr r4, =ticks
1:  wfi
    ldr r0, =thread_runs
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    ldr r0, [r4]
    cmp r0, #3
    blo 1b
    ldr r0, =thread_runs
    ldr r0, [r0]
    expect r0, 1, 1                   @ the thread ran only after the third tick
    pass

    .thumb_func
systick:
    ldr r0, =ticks
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    cmp r1, #3
    bne 2f
    store SCR, 0
    store SYST_CSR, 0
2:  bx lr

    define_exit
    .bss
ticks: .word 0
thread_runs: .word 0
