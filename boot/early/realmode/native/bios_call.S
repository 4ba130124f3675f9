/* The one way into the BIOS. */

	.set BIOS_REGS_SIZE, 44
	.set OPCODE_INT, 0xcd

	.text
	.code16

/*
 * void bios_call(bios_service al, const bios_regs* edx, bios_regs* ecx)
 *
 * A bios_regs block is laid out as the stack is after pushfl, the four segment pushes and pushal.
 */
	.globl bios_call
bios_call:
	cmp %al, .Lvector
	je 1f
	mov %al, .Lvector
	jmp 1f			/* Old processors have already fetched the instruction. */

1:	pushfl
	push %fs
	push %gs
	pushal
	push %cx

	sub $BIOS_REGS_SIZE, %sp
	mov %dx, %si
	mov %sp, %di
	mov $BIOS_REGS_SIZE, %cx
	rep movsb
	popal
	pop %gs
	pop %fs
	pop %es
	pop %ds
	popfl

	.byte OPCODE_INT
.Lvector:
	.byte 0

	pushfl
	push %ds
	push %es
	push %fs
	push %gs
	pushal

	/* Only cs, ss and sp can be relied on here. */
	cld
	movzwl %sp, %esp
	mov %cs, %ax
	mov %ax, %ds
	mov %ax, %es

	mov BIOS_REGS_SIZE(%esp), %di
	test %di, %di
	jz 1f
	mov %sp, %si
	mov $BIOS_REGS_SIZE, %cx
	rep movsb

1:	add $BIOS_REGS_SIZE + 2, %sp
	popal
	pop %gs
	pop %fs
	popfl
	retl
