/* The entry of the 16-bit setup. It makes the surroundings that compiled code expects. */

	.set HEADER_FLAGS, 0x211
	.set HEADER_SETUP_HEAP_END, 0x224
	.set FLAG_SETUP_HEAP_VALID, 1 << 7

	.set STACK_SIZE, 0x400
	.set HIGHEST_STACK_TOP, 0xfffc
	.set SIGNATURE, 0x5a5aaa55

	.section .entry, "ax"
	.code16

/*
 * Real mode, ds = the segment of the boot sector. cs may be 0x20 higher, so only relative jumps work
 * until it is reloaded. The loader has made a stack if ss = ds.
 */
	.globl realmode_entry
realmode_entry:
	mov %ds, %ax
	mov %ax, %es
	cld

	mov %sp, %cx
	mov %ss, %bx
	cmp %ax, %bx
	je .Lhave_stack_top

	mov $setup_end, %cx
	testb $FLAG_SETUP_HEAP_VALID, HEADER_FLAGS
	jz 1f
	mov HEADER_SETUP_HEAP_END, %cx
1:	add $STACK_SIZE, %cx
	jnc .Lhave_stack_top
	xor %cx, %cx

	/* Compiled code addresses the stack through all of esp. */
.Lhave_stack_top:
	and $~3, %cx
	jnz 1f
	mov $HIGHEST_STACK_TOP, %cx
1:	mov %ax, %ss
	movzwl %cx, %esp
	sti

	push %ds
	push $1f
	lretw

	/* cs = ds = es = ss. Clear first: the message below must not go to a stale serial port. */
1:	mov $setup_signature + 4, %di
	mov $setup_end, %cx
	sub %di, %cx
	xor %al, %al
	rep stosb

	cmpl $SIGNATURE, setup_signature
	jne 1f
	calll realmode_main

1:	mov $.Lno_signature, %eax
	calll realmode_puts

	.globl realmode_halt
realmode_halt:
	hlt
	jmp realmode_halt

/* Not among the data, which is what is missing when this is needed. */
.Lno_signature:
	.asciz "\007No setup signature found...\n"

/* The last initialised word. If it is there, the loader has loaded everything. */
	.section .signature, "a"
	.balign 4
	.globl setup_signature
setup_signature:
	.long SIGNATURE
