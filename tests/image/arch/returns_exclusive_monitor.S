@ Exception entry and return clear the local exclusive monitor: a STREX after an exception
@ between it and its LDREX fails (writes 1 and stores nothing).
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    ldr r4, =word
    ldrex r0, [r4]
    movs r1, #5
    strex r2, r1, [r4]
    expect r2, 0, 1                   @ no exception between: it succeeds
    ldrex r0, [r4]
    svc #1
    movs r1, #9
    strex r2, r1, [r4]
    expect r2, 1, 2
    ldr r0, [r4]
    expect r0, 5, 3
    pass

    .thumb_func
svcall:
    bx lr

    define_exit
    .bss
word: .word 0
