/* The kernel at its link addresses, in several segments and with code at both ends. */
OUTPUT_FORMAT(elf64-x86-64)
ENTRY(physical_entry)

VIRTUAL_OFFSET = 0xffffffff80000000;
LARGE_PAGE = 0x200000;
PAGE = 0x1000;

PHDRS {
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  entry PT_LOAD FLAGS(5);
  bss PT_LOAD FLAGS(6);
}

SECTIONS {
  . = VIRTUAL_OFFSET + 0x1000000;
  .text : AT(ADDR(.text) - VIRTUAL_OFFSET) {
    kernel_start = .;
    *(.text .text.*)
  } :text

  .rodata ALIGN(LARGE_PAGE) : AT(ADDR(.rodata) - VIRTUAL_OFFSET) {
    *(.rodata .rodata.*)
    ballast_start = .;
    *(.ballast)
    ballast_end = .;
  } :rodata

  .data ALIGN(LARGE_PAGE) : AT(ADDR(.data) - VIRTUAL_OFFSET) { *(.data .data.*) } :data
  .entry ALIGN(PAGE) : AT(ADDR(.entry) - VIRTUAL_OFFSET) { *(.entry) } :entry

  .bss ALIGN(PAGE) : AT(ADDR(.bss) - VIRTUAL_OFFSET) {
    bss_start = .;
    *(.bss .bss.* COMMON)
    kernel_end = .;
  } :bss

  .init_array (INFO) : { KEEP(*(.init_array*)) }
  /DISCARD/ : { *(.eh_frame .note.* .comment) }
}

physical_entry = ABSOLUTE(kernel_entry) - VIRTUAL_OFFSET;

ASSERT(SIZEOF(.init_array) == 0, "the kernel runs no constructors")
