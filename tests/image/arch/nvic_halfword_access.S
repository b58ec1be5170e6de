@ Halfword accesses to NVIC_IPR and SHPR reach two priority bytes; word and byte accesses see
@ them.
#include "arch.inc"
    vectors

    .thumb_func
reset:
    ldr r0, =NVIC_IPR
    ldr r1, =0xE0A0
    strh r1, [r0, #2]                 @ IRQ 2 = 0xA0, IRQ 3 = 0xE0
    ldr r2, [r0]
    expect r2, 0xE0A00000, 1
    ldrh r2, [r0, #2]
    expect r2, 0xE0A0, 2
    ldrb r2, [r0, #3]
    expect r2, 0xE0, 3
    ldr r0, =SHPR3
    ldr r1, =0xC080
    strh r1, [r0, #2]                 @ PendSV 0x80, SysTick 0xC0
    ldr r2, [r0]
    expect r2, 0xC0800000, 4
    pass

    define_exit
