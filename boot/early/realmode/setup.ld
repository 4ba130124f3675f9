/*
 * The boot sector and the 16-bit setup. A loader puts them at offset 0 of one segment, so an address
 * is both an offset in that segment and an offset in the image file.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(realmode_entry)
EXTERN(setup_version_text)

HEADERS_END = 0x26c;
COMPAT_START = 0x4000;
COMPAT_RECORDS_SIZE = 32;
FILE_LIMIT = 0x5000;

PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS {
  .text 0 : {
    . = HEADERS_END; /* make-image fills these in. */
    KEEP(*(.entry))
    /* What reports a setup that was only partly loaded comes first. */
    */bios_call.S.o(.text)
    */bios.cc.o(.text .text.*)
    */console.cc.o(.text .text.*)
    */c_library.cc.o(.text .text.*)
    *(.text .text.*)
  } :text =0
  ASSERT(. <= COMPAT_START, "the setup's code runs into the .compat records")

  .data COMPAT_START : {
    compat_records = .; /* make-image fills these in too. */
    . += COMPAT_RECORDS_SIZE;
    *(.rodata .rodata.*)
    *(.data .data.*)
    KEEP(*(.signature))
  } :data
  ASSERT(. <= FILE_LIMIT, "the boot sector and the setup exceed 20 KiB")

  .bss : {
    *(.bss .bss.*)
    . = ALIGN(16);
    setup_end = .;
  }

  .constructors : { KEEP(*(.init_array* .ctors*)) }
  ASSERT(SIZEOF(.constructors) == 0, "nobody runs the setup's constructors")

  /DISCARD/ : { *(.comment .eh_frame .note.*) }
}

ASSERT(realmode_entry == HEADERS_END, "the entry must lie right behind the headers")
