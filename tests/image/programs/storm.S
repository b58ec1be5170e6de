@ A handler that sets its own exception pending again before it returns: it is tail-chained
@ for ever and thread mode never runs again.
#include "test_program.inc"
    vectors pendsv=pendsv

    .type reset, %function
    .thumb_func
reset:
    pend PENDSVSET
    pass

    .type pendsv, %function
    .thumb_func
pendsv:
    pend PENDSVSET
    bx lr

    define_exit
