@ Ends itself at once through semihosting with exit status 7.
#include "test_program.inc"
    vectors

    .type reset, %function
    .thumb_func
reset:
    movs r0, #7
    b fail

    define_exit
