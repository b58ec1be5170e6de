/* QEMU's mps2-an386 (Cortex-M4F): code memory at 0, RAM at 0x20000000. The conformance image
 * uses 1 MB and 256 KB of them, like the TWR-K64F120M. */

MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 256K
}

INCLUDE cortex_m_sections.ld
