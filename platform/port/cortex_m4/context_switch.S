@ Cortex-M4F task switch. Tasks run in thread mode on PSP; handlers run on MSP.
@
@ A switched-out task's stack holds, from its saved stack pointer upwards:
@   r4-r11, EXC_RETURN
@   [s16-s31]          only when bit 4 of its EXC_RETURN is clear (the task has an FP frame)
@   the exception frame the processor stacked (r0-r3, r12, lr, pc, xPSR [, s0-s15, FPSCR])
@ The saved EXC_RETURN sits at a fixed place, just above r4-r11, so the restore can test it
@ before it knows whether s16-s31 follow.
@
@ Lazy FP stacking: on entry the processor only reserves room for s0-s15/FPSCR. The vstmdb
@ below is the first FP instruction of the handler, so it makes the processor write s0-s15 into
@ that room before s16-s31 are saved: the whole FP state of the outgoing task is kept.

    .syntax unified
    .thumb
    .text

    .global potlamp_pendsv_handler
    .type potlamp_pendsv_handler, %function
    .thumb_func
potlamp_pendsv_handler:
    mrs     r0, psp
    isb
    tst     lr, #0x10
    it      eq
    vstmdbeq r0!, {s16-s31}
    stmdb   r0!, {r4-r11, lr}

    bl      potlamp_port_switch        @ r0: saved sp in, sp of the task to resume out

    ldmia   r0!, {r4-r11, lr}
    tst     lr, #0x10
    it      eq
    vldmiaeq r0!, {s16-s31}
    msr     psp, r0
    isb
    bx      lr
    .size potlamp_pendsv_handler, . - potlamp_pendsv_handler

@ r0: the first task's saved stack pointer, laid out as above with an exception frame that
@ init_task_context built. Instead of an exception return, this takes the frame apart by hand:
@ it switches thread mode to PSP, hands the main stack back to the handlers and jumps to the
@ frame's pc with the frame's r0, r1 and lr.
    .global potlamp_port_start_first
    .type potlamp_port_start_first, %function
    .thumb_func
potlamp_port_start_first:
    cpsid   i
    add     r1, r0, #36                @ skip r4-r11 and EXC_RETURN: the exception frame
    ldr     r2, [r1, #0]               @ frame r0: the entry's argument
    ldr     r4, [r1, #4]               @ frame r1: the entry (see potlamp_port_task_entry)
    ldr     r12, [r1, #20]             @ frame lr
    ldr     r3, [r1, #24]              @ frame pc: the entry
    add     r1, r1, #32                @ the stack once the frame is consumed
    msr     psp, r1
    movs    r1, #2                     @ CONTROL: privileged, thread mode on PSP, no FP context
    msr     control, r1
    isb
    ldr     r1, =0xE000ED08            @ VTOR: the first vector is the main stack's top
    ldr     r1, [r1]
    ldr     r1, [r1]
    msr     msp, r1                    @ _mqx's frames on the main stack are never used again
    movs    r1, #0
    msr     basepri, r1
    mov     r0, r2
    mov     r1, r4
    mov     lr, r12
    orr     r3, r3, #1                 @ Thumb state for bx
    cpsie   i
    dsb
    isb
    bx      r3
    .size potlamp_port_start_first, . - potlamp_port_start_first

@ r0: the argument, r1: the entry. A task's first frame: its return address is undefined to the
@ unwinder (DWARF CFI), so a debugger's backtrace of a task ends here instead of walking on into
@ whatever code lies before it. The kernel's entry never returns; if it did, the core halts.
    .cfi_sections .debug_frame
    .global potlamp_port_task_entry
    .type potlamp_port_task_entry, %function
    .thumb_func
potlamp_port_task_entry:
    .cfi_startproc
    .cfi_undefined lr
    blx     r1
    bl      potlamp_port_task_returned
    .cfi_endproc
    .size potlamp_port_task_entry, . - potlamp_port_task_entry

    .end
