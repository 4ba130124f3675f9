/*
 * The number of paging levels can change only while paging is off, and paging can be turned off
 * only from 32-bit code. level_switch_template.h has this block's layout and its conditions.
 */
#include "core/x86.inc"

	.set CODE_SIZE, 0x66
	.set BLOCK_SIZE, 0xa0

	.section .rodata
	.balign 16

/* 64-bit mode; rdi = the new top-level table. */
	.code64
function level_switch_template
	push_preserved
	mov %rsp, %rbx				/* 32-bit mode keeps only low halves, */
	shr $32, %rbx				/* and the stack may lie above 4 GiB. */
	push $CODE32_SELECTOR
	lea .Lin_32bit_mode(%rip), %rax
	push %rax
	lretq

.Lback_in_64bit_mode:
	shl $32, %rbx
	or %rbx, %rsp
	pop_preserved
	ret

/* There is no stack here. */
	.code32
.Lin_32bit_mode:
	mov %cr0, %eax
	btr $CR0_PAGING_BIT, %eax
	mov %eax, %cr0
	mov %edi, %cr3

	/* A TDX guest may not write this register, but finds the bit set. */
	mov $MSR_EFER, %ecx
	rdmsr
	bts $EFER_LONG_MODE_BIT, %eax
	jc 1f
	wrmsr

1:	mov %cr4, %eax
	btc $CR4_FIVE_LEVELS_BIT, %eax
	mov %eax, %cr4

	mov %cr0, %eax
	bts $CR0_PAGING_BIT, %eax
	mov %eax, %cr0

.Lfar_jump:
	ljmp $CODE64_SELECTOR, $(.Lback_in_64bit_mode - level_switch_template)

	.org level_switch_template + CODE_SIZE
	.word .Lfar_jump + 1 - level_switch_template	/* The jump's offset follows its opcode. */
	.org level_switch_template + BLOCK_SIZE

	.section .note.GNU-stack, "", @progbits
