@ Store-heavy code: a loop of four word stores and a doubleword store to RAM, 7 instructions a
@ turn, across a 4 KB buffer.
#include "bench_program.inc"
    vectors

    .equ TURNS, 150000000
    .equ BUFFER, 0x20002000

    .type reset, %function
    .thumb_func
reset:
    fpu_on
    ldr r0, =TURNS
    ldr r1, =BUFFER
    movs r2, #0
1:  str r0, [r1, r2]
    adds r2, r2, #16
    str r0, [r1, #4]
    ubfx r2, r2, #0, #12
    strd r0, r2, [r1, #8]
    subs r0, r0, #1
    bne 1b
    pass

    define_exit
