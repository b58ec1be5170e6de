@ With DEMCR.TRCENA and DWT_CTRL.CYCCNTENA, DWT_CYCCNT counts core cycles: a loop of known length
@ advances it by at least its instruction count.
#include "arch.inc"
    vectors

    .thumb_func
reset:
    store DEMCR, 0x01000000           @ TRCENA
    store DWT_CYCCNT, 0
    store DWT_CTRL, 1                 @ CYCCNTENA
    load r4, DWT_CYCCNT
    movs r0, #100
1:  subs r0, #1
    bne 1b
    load r5, DWT_CYCCNT
    sub r5, r5, r4
    cmp r5, #200                      @ two instructions a turn, a cycle at least each
    bhs 2f
    movs r0, #1
    b finish
2:  store DWT_CTRL, 0
    load r4, DWT_CYCCNT
    nop
    nop
    load r5, DWT_CYCCNT
    expect_same r4, r5, 2             @ stopped
    pass

    define_exit
