@ An exception that becomes pending in a handler it cannot preempt is tail-chained: entered at
@ that handler's return, before thread mode runs an instruction, with the same EXC_RETURN.
#include "arch.inc"
    vectors svcall=svcall, pendsv=pendsv

    .thumb_func
reset:
    store SHPR2, 0x40000000           @ SVCall 0x40
    store SHPR3, 0x00800000           @ PendSV 0x80: waits for SVCall's return
    svc #1
after_svc:
    ldr r0, =steps
    ldr r1, [r0]
    expect r1, 2, 1
    pass

    .thumb_func
svcall:
    store ICSR, PENDSVSET
    ldr r0, =steps
    ldr r1, [r0]
    expect r1, 0, 10                  @ not taken inside SVCall
    movs r1, #1
    str r1, [r0]
    bx lr

    .thumb_func
pendsv:
    expect lr, 0xFFFFFFF9, 20
    ldr r0, =steps
    ldr r1, [r0]
    expect r1, 1, 21
    ldr r1, [sp, #24]
    expect r1, after_svc, 22          @ the frame is still SVCall's
    movs r1, #2
    str r1, [r0]
    bx lr

    define_exit
    .bss
steps: .word 0
