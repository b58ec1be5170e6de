@ A SysTick taken while thread mode is unprivileged stacks on the thread's stack and returns to it
@ unprivileged.
#include "arch.inc"
    vectors systick=systick

    .thumb_func
reset:
    store SYST_RVR, 999
    store SYST_CVR, 0
    store SYST_CSR, 7                 @ ENABLE, TICKINT, CLKSOURCE
    ldr r0, =PROCESS_STACK_TOP
    msr psp, r0
    movs r0, #3
    msr control, r0
    isb
    ldr r4, =ticks
1:  ldr r0, [r4]
    cmp r0, #3
    blo 1b
    mrs r0, control
    expect r0, 3, 1
    mov r0, sp
    expect r0, PROCESS_STACK_TOP, 2
    pass

    .thumb_func
systick:
    expect lr, 0xFFFFFFFD, 10
    ldr r0, =ticks
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    cmp r1, #3
    bne 2f
    ldr r0, =SYST_CSR
    movs r1, #0
    str r1, [r0]
2:  bx lr

    define_exit
    .bss
ticks: .word 0
