@ An exception return whose stacked xPSR has the T bit clear goes to a state this core lacks: the
@ first instruction there takes an INVSTATE UsageFault, with the return address stacked.
#include "arch.inc"
    vectors svcall=svcall, usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    .balign 4
    nop                               @ the return address word-aligned: QEMU takes an ARM-state
    svc #1                            @ fetch at 2 mod 4 as UNALIGNED, the manual says INVSTATE
after_svc:
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 1
    pass

    .thumb_func
svcall:
    ldr r0, [sp, #28]
    bic r0, r0, #0x01000000           @ T cleared
    str r0, [sp, #28]
    bx lr

    .thumb_func
usagefault:
    load r0, CFSR
    expect r0, 0x00020000, 10         @ INVSTATE
    ldr r0, [sp, #24]
    expect r0, after_svc, 11
    ldr r0, [sp, #28]
    expect_bits r0, 0x01000000, 0, 12 @ the frame shows the T bit clear
    orr r0, r0, #0x01000000
    str r0, [sp, #28]
    store CFSR, 0x00020000
    ldr r0, =seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
