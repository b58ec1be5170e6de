@ SEV sets the event register: the next WFE clears it and goes on at once. WFE without an event
@ sleeps until an exception wakes it; YIELD is a hint that does nothing here.
#include "arch.inc"
    vectors systick=systick

    .thumb_func
reset:
    sev
    wfe                               @ consumes the event
    yield
    store SYST_RVR, 9999
    store SYST_CVR, 0
    store SYST_CSR, 7
    ldr r4, =ticks
1:  wfe
    ldr r0, [r4]
    cmp r0, #0
    beq 1b
    store SYST_CSR, 0
    pass

    .thumb_func
systick:
    ldr r0, =ticks
    movs r1, #1
    str r1, [r0]
    bx lr

    define_exit
    .bss
ticks: .word 0
