@ With SHCSR.USGFAULTENA an undefined instruction enters UsageFault (exception 6) with
@ CFSR.UNDEFINSTR and the UDF as the stacked return address; HFSR stays clear.
#include "arch.inc"
    vectors usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000
    b 1f
1:
undefined:
    udf #0
    ldr r0, =seen
    ldr r0, [r0]
    expect r0, 1, 1
    load r0, CFSR
    expect r0, 0, 2                   @ the handler cleared it (write one to clear)
    pass

    .thumb_func
usagefault:
    mrs r0, ipsr
    expect r0, 6, 10
    load r0, CFSR
    expect r0, 0x00010000, 11         @ UNDEFINSTR only
    load r0, HFSR
    expect r0, 0, 12
    ldr r0, [sp, #24]
    expect r0, undefined, 13
    skip_faulting
    store CFSR, 0x00010000
    ldr r0, =seen
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
seen: .word 0
