@ Ends at once: what is left of a run of it is the emulator's start-up and exit.
#include "bench_program.inc"
    vectors

    .type reset, %function
    .thumb_func
reset:
    fpu_on
    pass

    define_exit
