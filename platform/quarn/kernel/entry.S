/*
 * The kernel's entry. 64-bit mode, at the physical address; rsi = the boot record. It notes the
 * processor's state in an entry_state (processor.h) and moves to the virtual address.
 */
	.set MSR_EFER, 0xc0000080
	.set STACK_SIZE, 0x10000

	.section .entry, "ax"
	.globl kernel_entry
kernel_entry:
	mov %rsp, %rbp
	pushfq
	pop %rbx
	cli
	cld

	lea bss_start(%rip), %rdi
	lea kernel_end(%rip), %rcx
	sub %rdi, %rcx
	xor %eax, %eax
	rep stosb
	lea stack_top(%rip), %rsp

	/* The entry_state, from its last member to its first. */
	push $0
	push $0
	sidt (%rsp)
	push $0
	push $0
	sgdt (%rsp)
	mov $MSR_EFER, %ecx
	rdmsr
	push %rax
	.irp register, cr4, cr3, cr0, ss, gs, fs, es, ds, cs
	mov %\register, %rax
	push %rax
	.endr
	push %rbx
	push %rbp
	push %rsi
	lea kernel_start(%rip), %rdi
	push %rdi

	/* Only the boot image's fix-ups tell the kernel where it is to run. */
	movabs $kernel_start, %rsi
	call paging_start
	mov %rsp, %rdi
	and $-16, %rsp
	movabs $kernel_main, %rax
	call *%rax

	.bss
	.balign 16
	.skip STACK_SIZE
stack_top:
