/* TWR-K64F120M: the K64's flash and SRAM (platform/chip/k64/memory.ld). */

INCLUDE memory.ld

INCLUDE cortex_m_sections.ld
