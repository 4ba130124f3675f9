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
	.set PLAN_MISC_ENABLE, PLAN + 32	/* Bits to set in that MSR before the entry. */
	.set PLAN_INTERRUPTS, PLAN + 40		/* Not 0: enter at 32 bits with interrupts enabled. */

	.set MSR_MISC_ENABLE, 0x1a0
	.set PIC1_COMMAND, 0x20
	.set PIC2_COMMAND, 0xa0
	.set PIC1_MASK, 0x21
	.set TIMER_IRQ_BIT, 0
	.set PIC_END_OF_INTERRUPT, 0x20
	.set INTERRUPT_GATE, 0x8e00
	.set PIT_COMMAND, 0x43
	.set PIT_COUNTER0, 0x40
	.set PIT_COUNTER0_RATE_GENERATOR, 0x34
	.set PIT_FAST_DIVISOR, 20		/* An interrupt every 17 microseconds. */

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
	mov $MSR_MISC_ENABLE, %ecx
	rdmsr
	or PLAN_MISC_ENABLE, %eax
	or PLAN_MISC_ENABLE + 4, %edx
	wrmsr

	cmpl $0, PLAN_TOP_TABLE
	jne enter_long_mode
	cmpl $0, PLAN_INTERRUPTS
	jne 1f
	mov PLAN_RECORD, %esi
	spoil eax, ebx, ecx, edx, edi, ebp, esp
	std
	jmp *PLAN_ENTRY

/* An interrupt before the image turns them off needs the stack, so it stays as it is. */
1:	call enable_interrupts
	mov PLAN_RECORD, %esi
	spoil eax, ebx, ecx, edx, edi, ebp
	std
	jmp *PLAN_ENTRY

/*
 * Every vector leads to an acknowledgement, so that interrupts are harmless until the image turns
 * them off. The timer comes often, so that an image that does not would soon take one.
 */
enable_interrupts:
	mov $idt, %edi
	mov $acknowledge, %eax
	mov %cs, %dx
1:	mov %ax, (%edi)
	mov %dx, 2(%edi)
	movw $INTERRUPT_GATE, 4(%edi)
	mov %eax, %ebx
	shr $16, %ebx
	mov %bx, 6(%edi)
	add $8, %edi
	cmp $idt_end, %edi
	jne 1b
	lidt idt_pointer
	mov $PIT_COUNTER0_RATE_GENERATOR, %al
	out %al, $PIT_COMMAND
	mov $PIT_FAST_DIVISOR, %al
	out %al, $PIT_COUNTER0
	xor %al, %al
	out %al, $PIT_COUNTER0
	in $PIC1_MASK, %al
	btr $TIMER_IRQ_BIT, %eax
	out %al, $PIC1_MASK
	sti
	ret

acknowledge:
	push %eax
	mov $PIC_END_OF_INTERRUPT, %al
	out %al, $PIC2_COMMAND
	out %al, $PIC1_COMMAND
	pop %eax
	iret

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
idt_pointer:
	.word idt_end - idt - 1
	.long idt

	.bss
	.balign 8
idt:
	.skip 256 * 8
idt_end:
