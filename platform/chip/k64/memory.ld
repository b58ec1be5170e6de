/* K64 (MK64FN1M0): 1 MB program flash at 0, 256 KB SRAM from 0x1FFF0000 (SRAM_L 64 KB
 * below 0x20000000, SRAM_U 192 KB above it), used as one range. The same ranges as
 * memory_map.h; the board tests check the image against that header. */

MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1M
  RAM (rwx)  : ORIGIN = 0x1FFF0000, LENGTH = 256K
}
