@ Priorities, nesting and tail-chaining: PendSV (priority 0x40) pends SysTick (0x80), which may
@ not preempt it and runs when PendSV returns without the thread running between, with LR set
@ to the EXC_RETURN again although PendSV returned through another register. SysTick pends
@ PendSV, which preempts it at once (nested: EXC_RETURN 0xFFFFFFF1).
#include "test_program.inc"
    vectors pendsv=pendsv, systick=systick

    .type reset, %function
    .thumb_func
reset:
    ldr r0, =SHPR3
    ldr r1, =0x80400000              @ SysTick 0x80, PendSV 0x40
    str r1, [r0]
    ldr r6, =order
    movs r7, #0                      @ entries recorded so far
    pend PENDSVSET
    ldr r0, =thread_ran
    movs r1, #1
    str r1, [r0]                     @ the thread runs again only after both handlers
    cmp r7, #3
    beq 1f
    movs r0, #1
    b fail
1:  ldr r0, [r6, #0]
    expect r0, 14, 2
    ldr r0, [r6, #4]
    expect r0, 15, 3
    ldr r0, [r6, #8]
    expect r0, 114, 4                @ the nested PendSV
    pass

    .type pendsv, %function
    .thumb_func
pendsv:
    ldr r0, =second_pendsv
    ldr r1, [r0]
    cbz r1, first
    expect lr, 0xFFFFFFF1, 20        @ nested in SysTick: back to handler mode
    movs r1, #114
    str r1, [r6, r7, lsl #2]
    adds r7, #1
    bx lr
first:
    movs r1, #1
    str r1, [r0]
    movs r1, #14
    str r1, [r6, r7, lsl #2]
    adds r7, #1
    pend PENDSTSET
    nop
    b 2f                             @ a block boundary: SysTick is still not taken
2:  cmp r7, #1
    beq 3f
    movs r0, #21
    b fail
3:  mov r0, lr                       @ return through r0, with LR clobbered
    movs r1, #0
    mov lr, r1
    bx r0

    .type systick, %function
    .thumb_func
systick:
    expect lr, 0xFFFFFFF9, 30        @ tail-chained: EXC_RETURN given again
    ldr r0, =thread_ran
    ldr r0, [r0]
    expect r0, 0, 31
    movs r1, #15
    str r1, [r6, r7, lsl #2]
    adds r7, #1
    push {lr}
    pend PENDSVSET                   @ more urgent: preempts at once
    pop {lr}
    cmp r7, #3
    beq 4f
    movs r0, #32
    b fail
4:  bx lr

    define_exit
    .bss
order: .word 0, 0, 0, 0
thread_ran: .word 0
second_pendsv: .word 0
