@ Exception entry stacks r0-r3, r12, LR, the return address and xPSR (T bit set) in that order,
@ from the lowest address up, and the handler runs with IPSR = the exception number.
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    ldr r0, =0x10101010
    ldr r1, =0x11111111
    ldr r2, =0x12121212
    ldr r3, =0x13131313
    ldr r12, =0x1C1C1C1C
    ldr lr, =0x1E1E1E1F
    mov r4, sp
    svc #1
after_svc:
    mov r0, sp
    expect r0, STACK_TOP, 1           @ the frame was popped
    ldr r0, =frame_seen
    ldr r0, [r0]
    expect r0, 1, 2
    pass

    .thumb_func
svcall:
    mrs r0, ipsr
    expect r0, 11, 10
    mov r5, sp
    sub r6, r4, #32
    expect_same r5, r6, 11            @ eight words below the thread's SP
    ldr r0, [sp, #0]
    expect r0, 0x10101010, 12
    ldr r0, [sp, #4]
    expect r0, 0x11111111, 13
    ldr r0, [sp, #8]
    expect r0, 0x12121212, 14
    ldr r0, [sp, #12]
    expect r0, 0x13131313, 15
    ldr r0, [sp, #16]
    expect r0, 0x1C1C1C1C, 16
    ldr r0, [sp, #20]
    expect r0, 0x1E1E1E1F, 17
    ldr r0, [sp, #24]
    expect r0, after_svc, 18          @ the instruction after SVC
    ldr r0, [sp, #28]
    expect_bits r0, 0x010001FF, 0x01000000, 19  @ T set, IPSR of thread mode 0
    ldr r0, =frame_seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
frame_seen: .word 0
