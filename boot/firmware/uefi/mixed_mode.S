/*
 * Mixed mode: the 64-bit stub on 32-bit firmware. The stub runs in long mode with interrupts off,
 * because the firmware's interrupt table is a 32-bit one, and leaves long mode for each call.
 * The image, the stack and every buffer lie below 4 GiB, at their physical addresses.
 */
#include "core/x86.inc"

	.set CODE64_DESCRIPTOR, 0x00af9b000000ffff
	.set DESCRIPTOR_SIZE, 8
	.set TABLE_POINTER_ROOM, 8
	.set ARGUMENT_SLOTS, 8

/*
 * What the caller of either 32-bit entry expects back: entry32_caller. The registers that the
 * 32-bit convention keeps, and all that the road changes. ESP and SS suit lss.
 */
	.set CALLER_ESP, 0
	.set CALLER_SS, 4
	.set CALLER_CS, 6
	.set CALLER_DS, 8
	.set CALLER_ES, 10
	.set CALLER_FS, 12
	.set CALLER_GS, 14
	.set CALLER_RETURN, 16
	.set CALLER_EBX, 20
	.set CALLER_ESI, 24
	.set CALLER_EDI, 28
	.set CALLER_EBP, 32
	.set CALLER_EFLAGS, 36
	.set CALLER_CR0, 40
	.set CALLER_CR3, 44
	.set CALLER_CR4, 48
	.set CALLER_EFER, 52
	.set CALLER_SIZE, 60

/* The pages of mixed_page_tables. Each directory maps 1 GiB. */
	.set DIRECTORY_COUNT, 4
	.set POINTER_TABLE, DIRECTORY_COUNT * PAGE_SIZE
	.set TOP_TABLE, POINTER_TABLE + PAGE_SIZE

	.text
	.code32

/*
 * 32-bit mode, in the firmware's state. On the stack: image, system table; ebx = record or 0.
 * The zero-initialised data is clear.
 */
function mixed_entry32
	mov %esp, %ebp

	/*
	 * Copy the firmware's descriptor table to the stack and add a 64-bit code segment to it. Its
	 * selector is the size of what was copied, and stays in edx.
	 */
	sub $TABLE_POINTER_ROOM, %esp
	address32 firmware_gdt_pointer, %eax
	sgdt (%eax)
	movzwl (%eax), %edx
	mov 2(%eax), %esi
	inc %edx
	and $-DESCRIPTOR_SIZE, %edx

	lea -DESCRIPTOR_SIZE(%esp), %edi
	sub %edx, %edi
	and $-16, %edi
	mov %edi, %esp
	mov %edx, %ecx
	cld
	rep movsb
	movl $(CODE64_DESCRIPTOR & 0xffffffff), (%edi)
	movl $(CODE64_DESCRIPTOR >> 32), 4(%edi)

	lea (DESCRIPTOR_SIZE - 1)(%edx), %eax
	mov %ax, -TABLE_POINTER_ROOM(%ebp)
	mov %esp, 2-TABLE_POINTER_ROOM(%ebp)
	lgdt -TABLE_POINTER_ROOM(%ebp)

	/* From now on every firmware call goes through the thunk, in the firmware's code segment. */
	address32 efi_is_64bit, %eax
	movb $0, (%eax)
	address32 mixed_thunk_pointer, %eax
	add %eax, (%eax)
	mov %cs, 4(%eax)

	/* Push the far address to go on at; the calls below need edx. */
	address32 mixed_entry64, %eax
	push %edx
	push %eax

	mov %cr0, %eax
	btr $CR0_PAGING_BIT, %eax
	mov %eax, %cr0
	call mixed_load_page_tables
	call mixed_enable_long_mode
	lret

/*
 * Called by either 32-bit entry before it changes any of its caller's state: 32-bit protected mode,
 * on the caller's stack, where 4(%esp) is where the caller goes on and its arguments follow. Keeps
 * that state in entry32_caller, for entry32_caller_return. Changes eax, ecx and edx.
 */
function entry32_caller_save
	address32 entry32_caller, %ecx
	mov 4(%esp), %eax
	mov %eax, CALLER_RETURN(%ecx)
	lea 8(%esp), %eax
	mov %eax, CALLER_ESP(%ecx)
	mov %ss, CALLER_SS(%ecx)
	mov %cs, CALLER_CS(%ecx)
	mov %ds, CALLER_DS(%ecx)
	mov %es, CALLER_ES(%ecx)
	mov %fs, CALLER_FS(%ecx)
	mov %gs, CALLER_GS(%ecx)
	mov %ebx, CALLER_EBX(%ecx)
	mov %esi, CALLER_ESI(%ecx)
	mov %edi, CALLER_EDI(%ecx)
	mov %ebp, CALLER_EBP(%ecx)
	pushf
	popl CALLER_EFLAGS(%ecx)
	mov %cr0, %eax
	mov %eax, CALLER_CR0(%ecx)
	mov %cr3, %eax
	mov %eax, CALLER_CR3(%ecx)
	mov %cr4, %eax
	mov %eax, CALLER_CR4(%ecx)

	push %ecx
	mov $MSR_EFER, %ecx
	rdmsr
	pop %ecx
	mov %eax, CALLER_EFER(%ecx)
	mov %edx, CALLER_EFER + 4(%ecx)
	ret

/* Maps the first 4 GiB at their own addresses. The entries' upper halves are zero already. */
mixed_load_page_tables:
	address32 mixed_page_tables, %edi

	mov $(PAGE_PRESENT | PAGE_WRITABLE | PAGE_LARGE), %eax
	xor %ecx, %ecx
1:	mov %eax, (%edi, %ecx, 8)
	add $LARGE_PAGE_SIZE, %eax
	inc %ecx
	cmp $(DIRECTORY_COUNT * ENTRIES_PER_TABLE), %ecx
	jb 1b

	lea (PAGE_PRESENT | PAGE_WRITABLE)(%edi), %eax
	xor %ecx, %ecx
2:	mov %eax, POINTER_TABLE(%edi, %ecx, 8)
	add $PAGE_SIZE, %eax
	inc %ecx
	cmp $DIRECTORY_COUNT, %ecx
	jb 2b

	mov %eax, TOP_TABLE(%edi)		/* eax has reached the pointer table. */
	lea TOP_TABLE(%edi), %eax
	mov %eax, %cr3
	ret

/* From 32-bit mode with paging off to the 32-bit part of long mode. Changes eax, ecx and edx. */
mixed_enable_long_mode:
	mov %cr4, %eax
	bts $CR4_PAE_BIT, %eax
	mov %eax, %cr4

	mov $MSR_EFER, %ecx
	rdmsr
	bts $EFER_LONG_MODE_BIT, %eax
	wrmsr

	cli
	mov %cr0, %eax
	bts $CR0_PAGING_BIT, %eax
	mov %eax, %cr0
	ret

/* The 32-bit part of long mode, by a far call. edi = function, esi = slots. Result in eax. */
mixed_thunk32:
	mov %esp, %ebp
	sub $TABLE_POINTER_ROOM, %esp
	sgdt (%esp)
	and $-16, %esp
	mov $ARGUMENT_SLOTS, %ecx
1:	pushl -4(%esi, %ecx, 4)
	loop 1b

	mov %cr0, %eax
	btr $CR0_PAGING_BIT, %eax
	mov %eax, %cr0
	mov $MSR_EFER, %ecx
	rdmsr
	btr $EFER_LONG_MODE_BIT, %eax
	wrmsr

	/* Exit does not come back, and the firmware then reuses the stack that our table lies on. */
	address32 firmware_gdt_pointer, %eax
	lgdt (%eax)
	call *%edi
	lgdt -TABLE_POINTER_ROOM(%ebp)

	mov %eax, %edi
	call mixed_enable_long_mode
	mov %edi, %eax
	mov %ebp, %esp
	lret

	.code64

/* Just arrived from 32-bit mode, which leaves the upper halves of all registers undefined. */
mixed_entry64:
	mov %esp, %esp
	mov (%ebp), %edi
	mov 4(%ebp), %esi
	mov %ebx, %edx
	jmp efi_enter_main

/*
 * [[noreturn]] void entry32_caller_return(uint32_t status): 64-bit mode, interrupts off, on the
 * stub's stack below 4 GiB; edi = status. Leaves long mode, takes back what entry32_caller_save
 * kept, and returns the status to the caller of the 32-bit entry that was taken, either one.
 */
function entry32_caller_return
	movzwl mixed_thunk_pointer + 4(%rip), %eax	/* The caller's 32-bit code. */
	push %rax
	lea .Lleave_long_mode(%rip), %rax
	push %rax
	lretq

	.code32
/*
 * The 32-bit part of long mode, in the firmware's code segment; edi = status. The stack is ours
 * until lss, and from paging off on the processor is in 32-bit protected mode.
 */
.Lleave_long_mode:
	mov %cr0, %eax
	btr $CR0_PAGING_BIT, %eax
	mov %eax, %cr0

	/*
	 * The caller may enter the image again. Its initialised data goes back to what was loaded, and
	 * mixed_entry32 then completes the pointer and clears efi_is_64bit anew.
	 */
	address32 mixed_thunk_pointer, %eax
	sub %eax, (%eax)
	movw $0, 4(%eax)
	address32 efi_is_64bit, %eax
	movb $1, (%eax)

	address32 entry32_caller, %esi
	mov $MSR_EFER, %ecx
	mov CALLER_EFER(%esi), %eax
	mov CALLER_EFER + 4(%esi), %edx
	wrmsr
	mov CALLER_CR4(%esi), %eax
	mov %eax, %cr4
	mov CALLER_CR3(%esi), %eax
	mov %eax, %cr3
	address32 firmware_gdt_pointer, %eax
	lgdt (%eax)
	mov CALLER_CR0(%esi), %eax		/* Paging as the caller had it. */
	mov %eax, %cr0

	/* Every segment register again from the caller's own table; esi still names entry32_caller. */
	movzwl CALLER_CS(%esi), %eax
	push %eax
	address32 .Lin_callers_state, %eax
	push %eax
	lret
.Lin_callers_state:
	mov CALLER_DS(%esi), %ds
	mov CALLER_ES(%esi), %es
	mov CALLER_FS(%esi), %fs
	mov CALLER_GS(%esi), %gs
	lss CALLER_ESP(%esi), %esp
	pushl CALLER_RETURN(%esi)		/* The caller's stack now. Its place may have been used. */

	mov %edi, %eax
	mov CALLER_EBX(%esi), %ebx
	mov CALLER_EBP(%esi), %ebp
	mov CALLER_EDI(%esi), %edi
	pushl CALLER_EFLAGS(%esi)
	mov CALLER_ESI(%esi), %esi
	popf					/* Interrupts as the caller had them. */
	ret

	.code64

/* uint32_t efi_mixed_call(uint32_t function, const uint32_t slots[8]) */
function efi_mixed_call
	push_preserved
	lcall *mixed_thunk_pointer(%rip)
	mov %esp, %esp
	pop_preserved
	ret

	.data
	.balign 4
/* A far pointer. The image holds its offset relative to itself, and mixed_entry32 completes it. */
mixed_thunk_pointer:
	.long mixed_thunk32 - .
	.word 0

	.bss
	.balign PAGE_SIZE
mixed_page_tables:
	.skip TOP_TABLE + PAGE_SIZE
firmware_gdt_pointer:
	.skip TABLE_POINTER_ROOM
entry32_caller:
	.skip CALLER_SIZE
