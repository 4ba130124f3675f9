/* Gathers the setup's variables, so that each simulated PC can start with fresh ones. */
SECTIONS {
  .setup_state : {
    setup_state_start = .;
    *libsetup_host.a:*(.data .data.rel .data.rel.local .bss .bss.*)
    setup_state_end = .;
  }
}
INSERT BEFORE .data;
