@ SysTick counts down from RVR; reaching zero sets COUNTFLAG, which a read of CSR clears; a write to
@ CVR clears the count and COUNTFLAG.
#include "arch.inc"
    vectors

    .thumb_func
reset:
    store SYST_RVR, 99
    store SYST_CVR, 0
    store SYST_CSR, 5                 @ ENABLE, CLKSOURCE
    ldr r4, =SYST_CSR
1:  ldr r0, [r4]
    tst r0, #0x10000
    beq 1b
    ldr r0, [r4]
    expect_bits r0, 0x10000, 0, 1     @ cleared by the read
    load r0, SYST_CVR
    cmp r0, #99
    bls 2f
    movs r0, #2
    b finish
2:  store SYST_CSR, 4                 @ stopped
    store SYST_CVR, 5
    load r0, SYST_CVR
    expect r0, 0, 3
    pass

    define_exit
