@ A return to thread mode while another exception is still active is an INVPC UsageFault, taken
@ on the frame that is already stacked (no new frame), with CFSR.INVPC set.
#include "arch.inc"
    vectors svcall=svcall, pendsv=pendsv, usagefault=usagefault

    .thumb_func
reset:
    store SHCSR, 0x00040000           @ USGFAULTENA
    store SHPR2, 0x80000000           @ SVCall 0x80
    store SHPR3, 0x00400000           @ PendSV 0x40
    svc #1
    movs r0, #1
    b finish

    .thumb_func
svcall:
    store ICSR, PENDSVSET
    movs r0, #10
    b finish

    .thumb_func
pendsv:
    ldr r0, =pendsv_sp
    str sp, [r0]
    ldr r0, =0xFFFFFFF9               @ thread mode, while SVCall is still active
    bx r0

    .thumb_func
usagefault:
    load r0, CFSR
    expect_bits r0, 0x00040000, 0x00040000, 20   @ INVPC
    ldr r0, =pendsv_sp
    ldr r0, [r0]
    mov r1, sp
    expect_same r1, r0, 21            @ PendSV's frame, no new one
    mrs r0, ipsr
    expect r0, 6, 22
    pass

    define_exit
    .bss
pendsv_sp: .word 0
