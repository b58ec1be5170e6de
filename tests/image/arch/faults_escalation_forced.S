@ A fault whose handler is disabled escalates to HardFault with HFSR.FORCED, and CFSR still says
@ which fault it was.
#include "arch.inc"
    vectors hardfault=hardfault

    .thumb_func
reset:
    b 1f
1:  udf #0
    movs r0, #1
    b finish

    .thumb_func
hardfault:
    mrs r0, ipsr
    expect r0, 3, 10
    load r0, HFSR
    expect r0, 0x40000000, 11         @ FORCED
    load r0, CFSR
    expect r0, 0x00010000, 12         @ UNDEFINSTR
    pass

    define_exit
