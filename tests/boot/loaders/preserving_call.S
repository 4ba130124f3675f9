/*
 * word preserving_call(word entry, word first, word second, word third): calls an entry of the
 * image with three arguments, of which the PE entries read two, by the calling convention of its
 * width. Each register that the convention keeps goes in with a value of its own, and
 * preserved_sent and preserved_came_back hold them, the stack pointer last, as they went in and as
 * they came back. The caller gets its own registers back in any case.
 */

#if defined(__i386__)

	.macro store_preserved to
	mov %ebx, \to
	mov %esi, \to + 4
	mov %edi, \to + 8
	mov %ebp, \to + 12
	mov %esp, \to + 16
	.endm

	.text
	.globl preserving_call
preserving_call:
	push %ebp
	push %ebx
	push %esi
	push %edi
	mov %esp, caller_stack

	/* Each push reads its operand before it moves the stack: third, second, first. */
	pushl 32(%esp)
	pushl 32(%esp)
	pushl 32(%esp)
	mov 32(%esp), %eax

	mov $0x0b0b0b0b, %ebx
	mov $0x05050505, %esi
	mov $0x0d0d0d0d, %edi
	mov $0x0e0e0e0e, %ebp
	store_preserved preserved_sent
	call *%eax
	store_preserved preserved_came_back

	mov caller_stack, %esp
	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	ret

	.bss
	.globl preserved_sent, preserved_came_back
preserved_sent:
	.skip 5 * 4
preserved_came_back:
	.skip 5 * 4
caller_stack:
	.skip 4

#else

	.macro store_preserved to
	mov %rbx, \to(%rip)
	mov %rbp, \to + 8(%rip)
	mov %r12, \to + 16(%rip)
	mov %r13, \to + 24(%rip)
	mov %r14, \to + 32(%rip)
	mov %r15, \to + 40(%rip)
	mov %rsp, \to + 48(%rip)
	.endm

/* The System V convention of the 64-bit hand-over entry: rdi = entry; rsi, rdx, rcx. */
	.text
	.globl preserving_call
preserving_call:
	push %rbp
	push %rbx
	push %r12
	push %r13
	push %r14
	push %r15
	mov %rsp, caller_stack(%rip)
	sub $8, %rsp				/* The callee finds the stack 16-byte aligned. */

	mov %rdi, %rax
	mov %rsi, %rdi
	mov %rdx, %rsi
	mov %rcx, %rdx

	movabs $0x0b0b0b0b0b0b0b0b, %rbx
	movabs $0x0e0e0e0e0e0e0e0e, %rbp
	movabs $0x0c0c0c0c0c0c0c0c, %r12
	movabs $0x0d0d0d0d0d0d0d0d, %r13
	movabs $0x0a0a0a0a0a0a0a0a, %r14
	movabs $0x0f0f0f0f0f0f0f0f, %r15
	store_preserved preserved_sent
	call *%rax
	store_preserved preserved_came_back

	mov caller_stack(%rip), %rsp
	pop %r15
	pop %r14
	pop %r13
	pop %r12
	pop %rbx
	pop %rbp
	ret

	.bss
	.globl preserved_sent, preserved_came_back
preserved_sent:
	.skip 7 * 8
preserved_came_back:
	.skip 7 * 8
caller_stack:
	.skip 8

#endif
