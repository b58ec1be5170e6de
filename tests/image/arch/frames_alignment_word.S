@ With CCR.STKALIGN (set at reset), a frame starts on an 8-byte boundary: a stack 4 bytes off
@ gets a padding word above the frame, recorded in bit 9 of the stacked xPSR, and the return
@ restores the SP the thread had.
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    ldr r0, =STACK_TOP - 4
    mov sp, r0
    svc #1
    mov r0, sp
    expect r0, STACK_TOP - 4, 1
    ldr r0, =stacked_xpsr
    ldr r0, [r0]
    expect_bits r0, 0x200, 0x200, 2   @ realigned
    ldr r0, =frame_at
    ldr r0, [r0]
    expect r0, STACK_TOP - 40, 3      @ 8-byte aligned, a word below the plain frame
    ldr r0, =STACK_TOP
    mov sp, r0
    svc #1
    ldr r0, =stacked_xpsr
    ldr r0, [r0]
    expect_bits r0, 0x200, 0, 4       @ aligned already: no padding
    ldr r0, =frame_at
    ldr r0, [r0]
    expect r0, STACK_TOP - 32, 5
    pass

    .thumb_func
svcall:
    ldr r0, =frame_at
    str sp, [r0]
    ldr r1, [sp, #28]
    ldr r0, =stacked_xpsr
    str r1, [r0]
    bx lr

    define_exit
    .bss
frame_at: .word 0
stacked_xpsr: .word 0
