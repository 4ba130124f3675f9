/* The way out of real mode: the loader's hook, and the switch itself. */

	.set CR0_PROTECTED, 1 << 0

/* The selectors of the table in protected_mode.cc. */
	.set CODE_SELECTOR, 0x10
	.set DATA_SELECTOR, 0x18
	.set TASK_SELECTOR, 0x20

	.text
	.code16

/* void realmode_hook_call(uint32_t eax): the far routine may change any register but ss and sp. */
	.globl realmode_hook_call
realmode_hook_call:
	pushal
	push %ds
	push %es
	push %eax
	mov %sp, %bp
	lcallw *(%bp)
	cld
	movzwl %sp, %esp
	pop %eax
	pop %es
	pop %ds
	popal
	retl

/*
 * void realmode_pm_enter(uint32_t entry eax, uint32_t record edx)
 *
 * Real mode, with both descriptor tables loaded.
 */
	.globl realmode_pm_enter
realmode_pm_enter:
	cli			/* A loader's hook may not have done it. */
	mov %edx, %esi
	mov %cs, %bx
	movzwl %bx, %ebx
	shl $4, %ebx
	add %ebx, .Lpm32_target

	mov %cr0, %edx
	or $CR0_PROTECTED, %dl
	mov %edx, %cr0
	ljmpl *.Lpm32_target	/* ds keeps its real-mode base until it is reloaded. */

	.code32

/* Protected mode. eax = the entry, ebx = the setup's linear address, esi = the record's. */
realmode_pm32_jump:
	mov $DATA_SELECTOR, %ecx
	.irp segment, ds, es, fs, gs, ss
	mov %ecx, %\segment
	.endr
	add %ebx, %esp

	/* Nothing uses these two, but hardware virtualisation wants them valid. */
	mov $TASK_SELECTOR, %ecx
	ltr %cx
	.irp register, ecx, edx, ebx, ebp, edi
	xor %\register, %\register
	.endr
	lldt %cx
	jmp *%eax

	.data
.Lpm32_target:
	.long realmode_pm32_jump
	.word CODE_SELECTOR
