/* The 32-bit entry of the legacy road. It takes the processor to long mode and to the 64-bit entry. */
#include "early/head.inc"

	.set CR0_LONG_MODE, 1 << CR0_PAGING_BIT | CR0_ALIGNMENT_MASK | CR0_WRITE_PROTECT | \
		CR0_NUMERIC_ERROR | CR0_EXTENSION_TYPE | CR0_MONITOR_COPROCESSOR | CR0_PROTECTED

/* The first pages of head_page_tables. Each level-2 table maps 1 GiB. */
	.set LEVEL3_TABLE, PAGE_SIZE
	.set LEVEL2_TABLES, 2 * PAGE_SIZE
	.set LEVEL2_TABLE_COUNT, 4
	.set TABLES_SIZE, LEVEL2_TABLES + LEVEL2_TABLE_COUNT * PAGE_SIZE
	.set TABLE_FLAGS, PAGE_PRESENT | PAGE_WRITABLE | PAGE_USER
	.set LEAF_FLAGS, PAGE_PRESENT | PAGE_WRITABLE | PAGE_LARGE | PAGE_GLOBAL

#define OFFSET(symbol) (symbol - head_entry32)

	.section .head32, "ax"
	.code32

/*
 * 32-bit protected mode, paging off, flat segments, no stack. esi = the boot record, throughout.
 */
function head_entry32
	cld
	cli

	/*
	 * A firmware's own kernel loader may come here with its paging still on, which maps this code
	 * at its own address, after the image's firmware entry has returned a failure to it.
	 */
	mov %cr0, %eax
	btr $CR0_PAGING_BIT, %eax
	jnc 1f
	mov %eax, %cr0
1:

	/* Find where we were loaded; ebp keeps that. The record has one word of stack for the call. */
	lea RECORD_SCRATCH_END(%esi), %esp
	address32 head_entry32, %ebp

	/* Take our own segments and stack. The table's null slot holds the pointer to the table. */
	lea OFFSET(head_gdt)(%ebp), %eax
	mov %eax, 2(%eax)
	lgdt (%eax)
	mov $DATA_SELECTOR, %eax
	.irp segment, ds, es, fs, gs, ss
	mov %eax, %\segment
	.endr
	lea OFFSET(boot_stack_top)(%ebp), %esp
	lea OFFSET(1f)(%ebp), %eax
	push $CODE32_SELECTOR
	push %eax
	lret

	/* In an SEV-ES guest even CPUID raises an exception. */
1:	call sev32_idt_load
	call cpu_requirements_check
	test %eax, %eax
	jnz unsuitable_processor

	/* The page tables go where the moved image will have them, out of the way of the move. */
	mov %ebp, %ebx
	find_output %ebx, %esi, %eax, %eax
	add RECORD_UNPACK_AREA_SIZE(%esi), %ebx
	sub $OFFSET(image_end), %ebx
	add $OFFSET(head_page_tables), %ebx

	mov %cr4, %eax
	bts $CR4_PAE_BIT, %eax
	mov %eax, %cr4

	call sev32_upper_mask
	call map_first_4gib
	mov %ebx, %cr3

	mov $MSR_EFER, %ecx
	rdmsr
	bts $EFER_LONG_MODE_BIT, %eax
	wrmsr

	/* Whatever the loader left in these two registers is not valid in long mode. */
	xor %eax, %eax
	lldt %ax
	mov $TASK_SELECTOR, %eax
	ltr %ax

	call sev32_cbit_check

	/* Paging activates long mode, and the far return enters its 64-bit part. */
	lea OFFSET(head_entry64)(%ebp), %eax
	push $CODE64_SELECTOR
	push %eax
	mov $CR0_LONG_MODE, %eax
	mov %eax, %cr0
	lret

unsuitable_processor:
	hlt
	jmp unsuitable_processor

/* Builds an identity map in the pages at ebx. edx = the upper half of every entry. */
map_first_4gib:
	mov %ebx, %edi
	mov $(TABLES_SIZE / 4), %ecx
	xor %eax, %eax
	rep stosl

	.macro fill_entries table, count, step
	lea \table(%ebx), %edi
	mov $(\count), %ecx
1:	mov %eax, (%edi)
	mov %edx, 4(%edi)
	add $\step, %eax
	add $8, %edi
	loop 1b
	.endm

	lea (LEVEL3_TABLE + TABLE_FLAGS)(%ebx), %eax
	fill_entries 0, 1, PAGE_SIZE
	lea (LEVEL2_TABLES + TABLE_FLAGS)(%ebx), %eax
	fill_entries LEVEL3_TABLE, LEVEL2_TABLE_COUNT, PAGE_SIZE
	mov $LEAF_FLAGS, %eax
	fill_entries LEVEL2_TABLES, LEVEL2_TABLE_COUNT*ENTRIES_PER_TABLE, LARGE_PAGE_SIZE
	ret
