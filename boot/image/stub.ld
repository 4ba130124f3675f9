/*
 * The protected-mode part of the image. It is linked at 0, so an address is also an offset in it.
 * The sections that firmware gives different permissions each begin on a page of their own.
 */
OUTPUT_FORMAT(elf64-x86-64)
ENTRY(efi_image_entry)
EXTERN(efi_image_entry32 handover_entry32 image_info_record)

PAGE = 0x1000;

PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS {
  /* The two legacy entries, at the offsets 0 and 0x200 that the boot protocol fixes. */
  .head 0 : {
    HIDDEN(image_start = .);
    KEEP(*(.head32))
    . = 0x200;
    KEEP(*(.head64))
  } :text
  .payload : { KEEP(*(.payload)) }
  .text : ALIGN(64) { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }

  .sbat : ALIGN(PAGE) {
    HIDDEN(sbat_start = .);
    KEEP(*(.sbat))
  }

  .data : ALIGN(PAGE) {
    HIDDEN(data_start = .);
    *(.data.gdt)
    *(.data .data.*)
  } :data

  /* The file ends here, and so does what the legacy road's move copies. */
  .bss : ALIGN(PAGE) {
    HIDDEN(image_copy_size = .);
    HIDDEN(zero_data_start = .);
    . += 0x4000;
    HIDDEN(boot_stack_top = .);
    *(.bss .bss.* COMMON)
    . = ALIGN(PAGE);
    HIDDEN(zero_data_end = .);
  }

  /* In use before the zero-initialised data is cleared, and so not part of it. */
  .page_tables (NOLOAD) : {
    HIDDEN(head_page_tables = .);
    . += 32 * PAGE;
    HIDDEN(level_switch_page = .);
    . += PAGE;
    HIDDEN(image_end = .);
  }

  /* Nobody relocates the image or runs its constructors. These only catch what would need that. */
  .rela.dyn (INFO) : { *(.rela.*) }
  .got (INFO) : { *(.got .igot .plt .plt.* .iplt) }
  .got.plt (INFO) : { *(.got.plt .igot.plt) }
  .init_array (INFO) : { KEEP(*(.init_array* .fini_array* .ctors* .dtors*)) }
  /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp .eh_frame .note.* .comment) }
}

ASSERT(SIZEOF(.rela.dyn) == 0 && SIZEOF(.got) == 0, "the stub's static data holds an address")
ASSERT(SIZEOF(.init_array) == 0, "the stub has a static constructor or destructor")
ASSERT(handover_entry64 == handover_entry32 + 0x200, "the hand-over entries are not 0x200 apart")
