@ SYST_CALIB.NOREF says there is no reference clock, so CLKSOURCE reads as one (the processor
@ clock) whatever is written.
#include "arch.inc"
    vectors

    .thumb_func
reset:
    load r0, SYST_CALIB
    expect_bits r0, 0x80000000, 0x80000000, 1    @ NOREF
    store SYST_CSR, 0
    load r0, SYST_CSR
    expect_bits r0, 4, 4, 2
    pass

    define_exit
