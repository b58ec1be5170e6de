@ An IRQ set pending through NVIC_ISPR or STIR is taken once it is enabled in NVIC_ISER; in its
@ handler NVIC_IABR shows it active and IPSR is 16 + its number.
#include "arch.inc"
    vectors irq0=irq0, irq1=irq1

    .thumb_func
reset:
    store NVIC_ISPR, 1                @ IRQ 0 pending, not enabled
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 0, 1
    load r0, NVIC_ISPR
    expect_bits r0, 1, 1, 2
    store NVIC_ISER, 3                @ taken now
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 0x10, 3
    store STIR, 1                     @ IRQ 1 by software trigger
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 0x11, 4
    load r0, NVIC_IABR
    expect r0, 0, 5
    pass

    .thumb_func
irq0:
    mrs r0, ipsr
    expect r0, 16, 10
    load r0, NVIC_IABR
    expect r0, 1, 11
    ldr r0, =seen
    movs r1, #0x10
    str r1, [r0]
    bx lr

    .thumb_func
irq1:
    mrs r0, ipsr
    expect r0, 17, 20
    ldr r0, =seen
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
