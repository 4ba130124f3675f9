/*
 * After a paging-level switch the descriptor table is the stub's own three-entry table, which
 * holds code descriptors only. The data selectors still name the firmware's descriptors, beyond its
 * limit, and the first reload of one (by iretq, say) would fault. 64-bit mode lets them be null.
 */
#include "core/x86.inc"

	.text
	.code64

/* void efi_data_segments_clear(void). 64-bit mode, ring 0, interrupts off. */
function efi_data_segments_clear
	xor %eax, %eax
	mov %eax, %ds
	mov %eax, %es
	mov %eax, %fs
	mov %eax, %gs
	mov %eax, %ss
	ret
