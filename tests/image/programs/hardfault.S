@ Faults escalate to HardFault (the configurable fault handlers are disabled): an undefined
@ instruction and a load from unmapped memory each enter HardFault with IPSR 3 and the faulting
@ instruction as the stacked return address; a register no board model serves faults too, by the
@ end of the basic block that read it.
#include "test_program.inc"
    vectors hardfault=hardfault

    .type reset, %function
    .thumb_func
reset:
    ldr r5, =phase
    movs r0, #1
    str r0, [r5]
    b undefined
    .align 2
undefined:
    udf #0
    ldr r0, =0x60000000
    movs r1, #2
    str r1, [r5]
    b unmapped_load
unmapped_load:
    ldr r0, [r0]
    movs r1, #3
    str r1, [r5]
    ldr r0, =0x40001000              @ in the peripheral space, served by no model
    ldr r0, [r0]
    b after_unserved                 @ taken by the end of the basic block, like an imprecise fault
after_unserved:
    ldr r0, [r5]
    expect r0, 4, 1                  @ the third fault was taken
    pass

    .type hardfault, %function
    .thumb_func
hardfault:
    mrs r0, ipsr
    expect r0, 3, 10
    ldr r2, [sp, #24]                @ stacked PC
    ldr r1, [r5]
    cmp r1, #1
    bne 1f
    expect r2, undefined, 11
    adds r2, #2                      @ resume after the 16-bit UDF
    b resume
1:  cmp r1, #2
    bne 2f
    expect r2, unmapped_load, 12
    adds r2, #2
    b resume
2:  movs r0, #4                      @ third: the unserved register (taken a few instructions later)
    str r0, [r5]
    bx lr
resume:
    str r2, [sp, #24]
    bx lr

    define_exit
    .bss
phase: .word 0
