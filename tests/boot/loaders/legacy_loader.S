/*
 * A boot loader for the image's 32-bit and 64-bit entries. The emulator starts it as a Multiboot
 * program. The test has put everything else into memory already, with a plan that says where.
 */
	.set MULTIBOOT_MAGIC, 0x1badb002

/* 64-bit words. prepared_boot.py writes them. */
	.set PLAN, 0x200000
	.set PLAN_ENTRY, PLAN
	.set PLAN_RECORD, PLAN + 8
	.set PLAN_TOP_TABLE, PLAN + 16		/* 0: enter in 32-bit mode. */
	.set PLAN_CR4, PLAN + 24

	.set CR0_PAGING_BIT, 31
	.set MSR_EFER, 0xc0000080
	.set EFER_LONG_MODE_BIT, 8
	.set CODE64_SELECTOR, 0x28		/* Not the one that the image uses. */
	.set JUNK, 0x5a5a5a5a

	.macro spoil registers:vararg
	.irp register, \registers
	mov $JUNK, %\register
	.endr
	.endm

	.text
	.code32
	.long MULTIBOOT_MAGIC, 0, -MULTIBOOT_MAGIC

	.globl _start
_start:
	cmpl $0, PLAN_TOP_TABLE
	jne enter_long_mode
	mov PLAN_RECORD, %esi
	spoil eax, ebx, ecx, edx, edi, ebp, esp
	std
	jmp *PLAN_ENTRY

enter_long_mode:
	lgdt gdt_pointer
	mov PLAN_CR4, %eax
	mov %eax, %cr4
	mov PLAN_TOP_TABLE, %eax
	mov %eax, %cr3
	mov $MSR_EFER, %ecx
	rdmsr
	bts $EFER_LONG_MODE_BIT, %eax
	wrmsr
	mov %cr0, %eax
	bts $CR0_PAGING_BIT, %eax
	mov %eax, %cr0
	ljmp $CODE64_SELECTOR, $1f

	.code64
1:	mov $PLAN, %eax
	mov (PLAN_RECORD - PLAN)(%rax), %rsi
	spoil rbx, rcx, rdx, rdi, rbp, rsp
	std
	jmp *(PLAN_ENTRY - PLAN)(%rax)

gdt:
	.skip CODE64_SELECTOR
	.quad 0x00af9b000000ffff
gdt_pointer:
	.word gdt_pointer - gdt - 1
	.long gdt
