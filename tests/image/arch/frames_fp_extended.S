@ With an FP context (CONTROL.FPCA) the frame is 26 words: s0-s15 and FPSCR above the basic frame,
@ EXC_RETURN 0xFFFFFFE9, and the return restores s0-s15. The FP words are written when the
@ handler first uses the FP unit (lazy stacking, FPCCR.LSPEN at reset), so the handler does so
@ before it reads them.
#include "arch.inc"
    vectors svcall=svcall

    .thumb_func
reset:
    store CPACR, 0x00F00000           @ CP10, CP11 full access
    ldr r0, =0x3F800000               @ 1.0
    vmov s0, r0
    ldr r0, =0x40000000               @ 2.0
    vmov s15, r0
    svc #1
    mov r0, sp
    expect r0, STACK_TOP, 1
    vmov r0, s0
    expect r0, 0x3F800000, 2          @ restored from the frame
    vmov r0, s15
    expect r0, 0x40000000, 3
    ldr r0, =handler_lr
    ldr r0, [r0]
    expect r0, 0xFFFFFFE9, 4
    pass

    .thumb_func
svcall:
    ldr r0, =handler_lr
    str lr, [r0]
    vmov s1, s1                       @ the first FP instruction: the FP words are stacked now
    mov r0, sp
    expect r0, STACK_TOP - 104, 10    @ 26 words
    ldr r0, [sp, #32]
    expect r0, 0x3F800000, 11         @ s0
    ldr r0, [sp, #92]
    expect r0, 0x40000000, 12         @ s15
    movs r0, #0
    vmov s0, r0
    vmov s15, r0
    bx lr

    define_exit
    .bss
handler_lr: .word 0
