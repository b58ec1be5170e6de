@ A branch to itself: time goes on at one cycle per turn.
#include "test_program.inc"
    vectors

    .type reset, %function
    .thumb_func
reset:
    b .

    define_exit
