@ Thread mode on the process stack (CONTROL.SPSEL): the frame goes on PSP, the handler runs on
@ MSP, EXC_RETURN is 0xFFFFFFFD, and the return goes back to PSP.
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    ldr r0, =PROCESS_STACK_TOP
    msr psp, r0
    movs r0, #2
    msr control, r0
    isb
    ldr r0, =0xABCD0123
    svc #1
    mov r0, sp
    expect r0, PROCESS_STACK_TOP, 1
    mrs r0, msp
    expect r0, STACK_TOP, 2
    pass

    .thumb_func
svcall:
    expect lr, 0xFFFFFFFD, 10
    mov r1, sp
    expect r1, STACK_TOP, 11          @ on the main stack
    mrs r1, psp
    expect r1, PROCESS_STACK_TOP - 32, 12
    ldr r2, [r1]
    expect r2, 0xABCD0123, 13         @ the stacked r0
    mrs r1, control
    expect_bits r1, 2, 0, 14          @ SPSEL reads 0 in handler mode
    bx lr

    define_exit
