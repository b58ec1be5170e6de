@ Reset values of a Cortex-M4F: CCR 0x200 (STKALIGN), FPCCR 0xC0000000 (ASPEN, LSPEN), CPACR 0,
@ CPUID 0x410FC24x, VTOR 0, SHCSR, CFSR and HFSR 0.
#include "arch.inc"
    vectors

    .thumb_func
reset:
    load r0, CCR
    expect r0, 0x200, 1
    load r0, FPCCR
    expect r0, 0xC0000000, 2
    load r0, CPACR
    expect r0, 0, 3
    load r0, 0xE000ED00               @ CPUID
    expect_bits r0, 0xFFFFFFF0, 0x410FC240, 4
    load r0, VTOR
    expect r0, 0, 5
    load r0, SHCSR
    expect r0, 0, 6
    load r0, CFSR
    expect r0, 0, 7
    load r0, HFSR
    expect r0, 0, 8
    pass

    define_exit
