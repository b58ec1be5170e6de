@ Ends itself at once with status 258, which the host program takes as 2 (the low 8 bits).
#include "test_program.inc"
    vectors

    .type reset, %function
    .thumb_func
reset:
    ldr r0, =258
    b fail

    define_exit
