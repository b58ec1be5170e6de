@ An unaligned LDR or STR of a word or halfword runs unless CCR.UNALIGN_TRP is set; with it, it
@ takes a UsageFault with CFSR.UNALIGNED and does not run.
#include "arch.inc"
    vectors usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    ldr r4, =data + 1
    ldr r0, [r4]                      @ allowed
    expect r0, 0x44332211, 1
    store CCR, 0x208                  @ STKALIGN, UNALIGN_TRP
    movs r0, #0
    b 1f
1:  ldr r0, [r4]
    expect r0, 0, 2                   @ the load did not run
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 3
    ldr r5, =scratch + 2
    ldr r1, =0x12345678
    str.w r1, [r5], #4                @ post-indexed, at an address 2 mod 4
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 2, 4
    ldrh r0, [r4, #2]                 @ a halfword at an odd address
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 3, 5
    ldr r5, =scratch
    ldr r0, [r5, #4]                  @ aligned: runs
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 3, 6
    pass

    .thumb_func
usagefault:
    load r0, CFSR
    expect r0, 0x01000000, 10         @ UNALIGNED
    store CFSR, 0x01000000
    skip_faulting
    ldr r1, =seen
    ldr r2, [r1]
    adds r2, #1
    str r2, [r1]
    bx lr

    .section .rodata
    .align 2
data: .byte 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99
    .text
    define_exit
    .bss
seen: .word 0
scratch: .word 0, 0, 0
