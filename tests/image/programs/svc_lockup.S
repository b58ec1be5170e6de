@ An SVC in HardFault cannot be taken (nothing preempts HardFault): the core locks up, and the
@ report names the SVC, not an undefined instruction.
#include "test_program.inc"
    vectors hardfault=hard_fault_handler, svcall=svc_handler

    .type reset, %function
    .thumb_func
reset:
    udf #1

    .type hard_fault_handler, %function
    .thumb_func
hard_fault_handler:
    svc #0
    .size hard_fault_handler, . - hard_fault_handler

    .type svc_handler, %function
    .thumb_func
svc_handler:
    bx lr

    define_exit
