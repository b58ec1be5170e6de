@ A fault inside HardFault cannot be taken: the core locks up.
#include "test_program.inc"
    vectors hardfault=hard_fault_handler

    .type reset, %function
    .thumb_func
reset:
    udf #1

    .type hard_fault_handler, %function
    .thumb_func
hard_fault_handler:
    nop
    b 1f
1:  udf #2
    .size hard_fault_handler, . - hard_fault_handler

    define_exit
