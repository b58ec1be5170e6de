@ An unmask in code that runs from SRAM takes a pending exception before the next instruction,
@ as it does in flash.
#include "arch.inc"
    vectors pendsv=pendsv

    .equ CODE_IN_SRAM, 0x20002000

    .thumb_func
reset:
    ldr r0, =sram_code                @ copy the routine to SRAM
    ldr r1, =CODE_IN_SRAM
    ldr r2, [r0]
    str r2, [r1]
    ldr r2, [r0, #4]
    str r2, [r1, #4]
    dsb
    isb
    cpsid i
    store ICSR, PENDSVSET
    ldr r0, =CODE_IN_SRAM + 1
    blx r0
    ldr r0, =return_pc
    ldr r0, [r0]
    expect r0, CODE_IN_SRAM + 2, 1    @ the NOP after CPSIE
    pass

    .thumb_func
pendsv:
    ldr r0, [sp, #24]
    ldr r1, =return_pc
    str r0, [r1]
    bx lr

    .align 2
sram_code:
    cpsie i
    nop
    bx lr
    nop

    define_exit
    .bss
return_pc: .word 0
