@ Busy code: a loop of register arithmetic, 8 instructions a turn, no memory access.
#include "bench_program.inc"
    vectors

    .equ TURNS, 250000000

    .type reset, %function
    .thumb_func
reset:
    fpu_on
    ldr r0, =TURNS
    movs r1, #1
    movs r2, #2
    movs r3, #3
1:  adds r1, r1, r2
    eors r2, r2, r1
    lsls r3, r1, #3
    adds r3, r3, r2
    subs r2, r3, r1
    orrs r1, r1, r3
    subs r0, r0, #1
    bne 1b
    pass

    define_exit
