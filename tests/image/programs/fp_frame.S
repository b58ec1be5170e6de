@ An exception taken with the FP context active stacks the 26-word frame (s0-s15, FPSCR) below
@ an alignment word, gives EXC_RETURN 0xFFFFFFE9, clears CONTROL.FPCA, and restores it all.
#include "test_program.inc"
    vectors pendsv=pendsv

    .equ THREAD_SP, 0x20000FFC       @ 4 mod 8: the frame needs the alignment word
    .equ FRAME, 0x20000F90           @ (THREAD_SP - 104) rounded down to 8

    .type reset, %function
    .thumb_func
reset:
    ldr r0, =0xE000ED88              @ CPACR: CP10 and CP11 full access (off at reset)
    ldr r1, =0x00F00000
    str r1, [r0]
    dsb
    isb
    ldr r0, =THREAD_SP
    mov sp, r0
    ldr r0, =0x3F800000              @ 1.0f: s0 = 1.0 ... s15 = 16.0, FP context now active
    vmov s0, r0
    vmov.f32 s1, #2.0
    vmov.f32 s2, #3.0
    vmov.f32 s15, #16.0
    ldr r0, =0x11111111
    ldr r1, =0x22222222
    ldr r2, =0x33333333
    ldr r3, =0x44444444
    mrs r4, control
    expect r4, 4, 1                  @ FPCA set by the FP instructions
    pend PENDSVSET
    ldr r4, =handled
    ldr r4, [r4]
    expect r4, 1, 2
    mov r4, sp
    expect r4, THREAD_SP, 3          @ the alignment word is removed again
    vmov r4, s0
    expect r4, 0x3F800000, 4         @ s0-s15 come back from the frame
    vmov r4, s15
    expect r4, 0x41800000, 5
    mrs r4, control
    expect r4, 4, 6                  @ FPCA back on in thread mode
    expect r0, 0x11111111, 7
    pass

    .type pendsv, %function
    .thumb_func
pendsv:
    expect lr, 0xFFFFFFE9, 10        @ thread mode, main stack, FP frame
    mov r4, sp
    expect r4, FRAME, 11
    mrs r4, control
    expect r4, 0, 12                 @ no FP context in the handler yet
    ldr r4, [sp, #0]
    expect r4, 0x11111111, 13        @ r0
    ldr r4, [sp, #12]
    expect r4, 0x44444444, 14        @ r3
    ldr r4, [sp, #28]
    tst r4, #0x200
    bne 1f                           @ xPSR bit 9: the frame was realigned
    movs r0, #15
    b fail
1:  ldr r4, [sp, #32]
    expect r4, 0x3F800000, 16        @ s0
    ldr r4, [sp, #36]
    expect r4, 0x40000000, 17        @ s1
    ldr r4, [sp, #92]
    expect r4, 0x41800000, 18        @ s15
    movs r4, #0                      @ the handler's own FP work is undone by the return
    vmov s0, r4
    vmov s15, r4
    ldr r4, =handled
    movs r5, #1
    str r5, [r4]
    bx lr

    define_exit
    .bss
handled: .word 0
