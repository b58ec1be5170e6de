@ The K64 implements four priority bits: a priority register keeps bits 7:4 and reads the low
@ four as zero (the kernel uses the top three).
#include "arch.inc"
    vectors

    .thumb_func
reset:
    ldr r0, =NVIC_IPR
    movs r1, #0xFF
    strb r1, [r0]
    ldrb r1, [r0]
    expect r1, 0xF0, 1
    store SHPR3, 0xFFFFFFFF
    load r1, SHPR3
    expect r1, 0xF0F000F0, 2          @ SysTick, PendSV, DebugMonitor; the reserved byte reads zero
    pass

    define_exit
