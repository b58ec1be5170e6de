@ Code fetched from an execute-never region of the default memory map (the system region, the
@ peripherals) is a MemManage fault with CFSR.IACCVIOL, the fetched address as the stacked
@ return address, even where registers answer at that address.
#include "arch.inc"
    vectors memmanage=memmanage

    .equ IN_DWT, 0xE0001000
    .equ IN_PERIPHERALS, 0x40001000

    .thumb_func
reset:
    store SHCSR, 0x00070000           @ MemManage, BusFault, UsageFault
    ldr r4, =expected_pc
    ldr r0, =IN_DWT
    str r0, [r4]
    ldr r0, =IN_DWT + 1
    blx r0
    ldr r0, =IN_PERIPHERALS
    str r0, [r4]
    ldr r0, =IN_PERIPHERALS + 1
    blx r0
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 2, 1
    pass

    .thumb_func
memmanage:
    load r0, CFSR
    expect r0, 0x00000001, 10         @ IACCVIOL, MMFAR not valid
    store CFSR, 0x00000001
    ldr r0, [sp, #24]
    ldr r1, =expected_pc
    ldr r1, [r1]
    expect_same r0, r1, 11
    ldr r0, [sp, #20]                 @ back to the caller (the stacked LR)
    str r0, [sp, #24]
    ldr r0, =seen
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
expected_pc: .word 0
