/* TWR-K64F120M: 1 MB program flash at 0, 256 KB SRAM from 0x1FFF0000 (SRAM_L 64 KB below
 * 0x20000000, SRAM_U 192 KB above it), used as one range. */

MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x1FFF0000, LENGTH = 256K
}

INCLUDE cortex_m_sections.ld
