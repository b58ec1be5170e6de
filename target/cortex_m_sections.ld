/* Section layout shared by the board images; the including script defines FLASH and RAM.
 *
 * RAM, from its start: the main stack (the handlers' stack; _mqx runs on it until the first
 * task starts), .data, .bss, free RAM, then the kernel's pool up to 16 bytes below the end of RAM. The
 * main stack sits lowest so that overflowing it runs off the start of RAM and faults instead of
 * overwriting static data. */

ENTRY(potlamp_reset_handler)

/* The board's interrupt stack size (BSP_DEFAULT_INTERRUPT_STACK_SIZE). Handlers, nested ones with
 * their FP frames included, and _mqx's start-up need a few hundred bytes of it. */
MAIN_STACK_SIZE = 1024;

SECTIONS
{
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  /* The K64 reads its flash configuration field here at reset; the section is empty on
   * boards that have none. */
  .flash_config ORIGIN(FLASH) + 0x400 :
  {
    KEEP(*(.flash_config))
  } > FLASH

  .text :
  {
    *(.text .text.* .gnu.linkonce.t.*)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  .init_array :
  {
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .main_stack (NOLOAD) :
  {
    . = ALIGN(8);
    . += MAIN_STACK_SIZE;
    __stack_top = .;
  } > RAM

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM

  /* The kernel's memory pool: a fixed-size block of the board support (the same figure on every
   * build), at the top of RAM to 16 bytes below its end. Start-up leaves it as it is. */
  .kernel_pool (ORIGIN(RAM) + LENGTH(RAM) - 16 - SIZEOF(.kernel_pool)) (NOLOAD) :
  {
    __kernel_pool_start = .;
    KEEP(*(.noinit.kernel_pool))
    __kernel_pool_end = .;
  } > RAM
}

ASSERT(__kernel_pool_start >= __bss_end, "the static data and the main stack leave no room for the kernel's pool")

ASSERT(SIZEOF(.isr_vector) <= 0x400, "the vector table runs into the flash configuration field")
ASSERT(SIZEOF(.flash_config) == 0 || SIZEOF(.flash_config) == 16, "the flash configuration field is 16 bytes")
