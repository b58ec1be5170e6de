// The kernel's memory pool on the host: the size the board leaves for it (the 256 KB of RAM less
// the static data), bounded by the same symbols the board's linker script defines.
    .bss
    .balign 16
    .globl __kernel_pool_start
__kernel_pool_start:
    .skip 261104
    .globl __kernel_pool_end
__kernel_pool_end:
    .skip 16

    .section .note.GNU-stack,"",@progbits
