/* Gathers the boot code's variables, so that each simulated machine can start with fresh ones. */
SECTIONS {
  .boot_state : {
    boot_state_start = .;
    *libboot_host.a:*(.data .data.rel .data.rel.local .bss .bss.*)
    boot_state_end = .;
  }
}
INSERT BEFORE .data;
