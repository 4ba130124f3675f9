/*
 * The 64-bit entry of the legacy road. It moves the image out of the kernel's way and runs
 * stub_extract_main in the copy.
 *
 * Until the move the zero-initialised data is whatever the loader left there, and what is written
 * to it is lost. Whatever must survive the move lives in the initialised data.
 */
#include "early/head.inc"

	.set CR4_KEPT, 1 << CR4_PAE_BIT | 1 << CR4_MACHINE_CHECK_BIT | 1 << CR4_FIVE_LEVELS_BIT

/* The C++ routines preserve these. */
#define RECORD %r15
#define OUTPUT %rbp
#define MOVE_DISTANCE %rbx

/* The address that \symbol has in the copy. */
	.macro moved symbol, register
	lea \symbol(%rip), \register
	add MOVE_DISTANCE, \register
	.endm

	.section .head64, "ax"
	.code64

/*
 * 64-bit mode, no stack; rsi = the boot record. The image, the unpacking area, the record with its
 * nodes, the command line and the first MiB are mapped at their own addresses.
 */
function head_entry64
	cld
	cli
	xor %eax, %eax
	.irp segment, ds, es, ss, fs, gs
	mov %eax, %\segment
	.endr

	/* The copy ends where the unpacking area ends. Its stack lies beyond what is copied. */
	mov %rsi, RECORD
	lea image_start(%rip), OUTPUT
	find_output OUTPUT, RECORD, %rax, %eax
	mov RECORD_UNPACK_AREA_SIZE(RECORD), %eax
	lea (OUTPUT, %rax), MOVE_DISTANCE
	lea image_end(%rip), %rax
	sub %rax, MOVE_DISTANCE
	moved boot_stack_top, %rsp

	lea head_gdt_pointer64(%rip), %rax
	add %rax, 2(%rax)
	lgdt (%rax)
	lea 1f(%rip), %rax
	push $CODE64_SELECTOR
	push %rax
	lretq

1:	call idt_load_early
	mov RECORD, %rdi
	call sev_setup

	/* With global pages off, a load of CR3 flushes every translation. */
	mov %cr4, %rax
	and $CR4_KEPT, %eax
	mov %rax, %cr4
	mov RECORD, %rdi
	mov MOVE_DISTANCE, %rsi
	call paging_level_switch

	push $0
	popfq

	/* The copy can overlap the original from above, so it is made from the top down. */
	lea (image_copy_size - 8)(%rip), %rsi
	lea (%rsi, MOVE_DISTANCE), %rdi
	lea image_copy_size(%rip), %rcx
	lea image_start(%rip), %rax
	sub %rax, %rcx
	shr $3, %rcx
	std
	rep movsq
	cld

	/* The original descriptor table may be overwritten by now, and will be by the kernel. */
	moved head_gdt_pointer64, %rax
	moved head_gdt, %rdx
	mov %rdx, 2(%rax)
	lgdt (%rax)

	moved head_after_move, %rax
	jmp *%rax

	.text

/* In the copy. The stack is empty, so it can be cleared with the rest. */
head_after_move:
	lea zero_data_start(%rip), %rdi
	lea zero_data_end(%rip), %rcx
	sub %rdi, %rcx
	shr $3, %rcx
	xor %eax, %eax
	rep stosq

	call idt_load_full
	mov RECORD, %rdi
	call ident_map_setup

	mov RECORD, %rdi
	mov OUTPUT, %rsi
	call stub_extract_main

	mov RECORD, %rsi
	push $0
	popfq
	jmp *%rax

	.section .data.gdt, "aw"
	.balign 8

/* The image holds the table's distance from this pointer, and head_entry64 makes it an address. */
head_gdt_pointer64:
	.word head_gdt_end - head_gdt - 1
	.quad head_gdt - head_gdt_pointer64

	.balign 8
	.globl head_gdt
head_gdt:
	.word head_gdt_end - head_gdt - 1	/* The null slot: head_entry32's pointer to the table. */
	.long 0
	.word 0
	.quad 0x00cf9a000000ffff		/* CODE32_SELECTOR */
	.quad 0x00af9a000000ffff		/* CODE64_SELECTOR */
	.quad 0x00cf92000000ffff		/* DATA_SELECTOR */
	.quad 0x0080890000000000, 0		/* TASK_SELECTOR */
head_gdt_end:
