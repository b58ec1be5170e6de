@ AIRCR.PRIGROUP splits a priority into group priority and subpriority: only a more urgent group
@ preempts. With PRIGROUP 6 (group: bit 7) SysTick at 0x80 does not preempt PendSV at 0xC0, yet
@ with PRIGROUP 0 it does.
#include "arch.inc"
    vectors pendsv=pendsv, systick=systick

    .thumb_func
reset:
    store AIRCR, 0x05FA0600           @ VECTKEY, PRIGROUP 6
    store SHPR3, 0x80C00000           @ SysTick 0x80, PendSV 0xC0
    store ICSR, PENDSVSET
    ldr r0, =order
    ldr r0, [r0]
    expect r0, 0x12, 1                @ PendSV (1) ran whole, then SysTick (2)
    store AIRCR, 0x05FA0000           @ PRIGROUP 0
    ldr r0, =order
    movs r1, #0
    str r1, [r0]
    store ICSR, PENDSVSET
    ldr r0, =order
    ldr r0, [r0]
    expect r0, 0x21, 2                @ SysTick preempted PendSV
    pass

    .thumb_func
pendsv:
    store ICSR, PENDSTSET
    ldr r0, =order
    ldr r1, [r0]
    lsl r1, r1, #4
    adds r1, #1
    str r1, [r0]
    bx lr

    .thumb_func
systick:
    ldr r0, =order
    ldr r1, [r0]
    lsl r1, r1, #4
    adds r1, #2
    str r1, [r0]
    bx lr

    define_exit
    .bss
order: .word 0
