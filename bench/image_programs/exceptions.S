@ Exception-heavy code: a loop that takes SVC on every turn (entry, a two-instruction handler,
@ return), 5 instructions a turn with the handler's.
#include "bench_program.inc"
    vectors svcall=svc_handler

    .equ TURNS, 1000000

    .type reset, %function
    .thumb_func
reset:
    fpu_on
    ldr r0, =TURNS
    movs r4, #0
1:  svc 0
    subs r0, r0, #1
    bne 1b
    ldr r1, =TURNS
    cmp r4, r1
    bne unexpected
    pass

    .type svc_handler, %function
    .thumb_func
svc_handler:
    adds r4, r4, #1
    bx lr

    define_exit
