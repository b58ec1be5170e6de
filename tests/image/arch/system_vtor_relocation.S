@ VTOR moves the vector table: with a copy in SRAM whose PendSV entry differs, PendSV runs the
@ copy's handler.
#include "arch.inc"
    vectors pendsv=pendsv_flash

    .equ TABLE, 0x20004000

    .thumb_func
reset:
    ldr r0, =0
    ldr r1, =TABLE
    movs r2, #0
1:  ldr r3, [r0, r2]
    str r3, [r1, r2]
    adds r2, #4
    cmp r2, #192
    blo 1b
    ldr r3, =pendsv_sram + 1
    str r3, [r1, #56]                 @ entry 14
    store VTOR, TABLE
    load r0, VTOR
    expect r0, TABLE, 1
    store ICSR, PENDSVSET
    ldr r0, =which
    ldr r0, [r0]
    expect r0, 2, 2
    pass

    .thumb_func
pendsv_flash:
    movs r1, #1
    b 2f
    .thumb_func
pendsv_sram:
    movs r1, #2
2:  ldr r0, =which
    str r1, [r0]
    bx lr

    define_exit
    .bss
which: .word 0
