/* Small layout: code at CS:0000, then (paragraph-aligned) one data segment
   with DS = ES = SS holding read-only data, data, .bss and the stack. Both
   segments begin at offset 0, so their addresses overlap by design. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

SECTIONS
{
  .text 0 : AT(0) {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __code_end = .;
  __data_load = ALIGN(LOADADDR(.text) + SIZEOF(.text), 16);

  .data 0 : AT(__data_load) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_array_end = .;
    *(.data .data.*)
  }
  __data_end = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_bottom = .;
  . = . + STACK_SIZE;
  __stack_top = .;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) }
}

ASSERT(__code_end <= 0x10000, "code over 64 KB")
ASSERT(__stack_top < 0x10000, "data, .bss and stack over 64 KB")
