/*
 * The four entries of the firmware road. All end in efi_stub_entry(image, system table, record),
 * in 64-bit mode and on the firmware's stack.
 *
 * A loader calls the 32-bit PE entry of an image that the firmware loaded but never started, so a
 * failure there returns to that loader. Exit would unload the image under the stub's feet.
 * A hand-over loader may pass a handle that Exit refuses, and a failure then returns to it too.
 * Each of these three entries keeps its caller's state for that, and may be entered again.
 *
 * The firmware's loader delivers the zero-initialised data cleared, and starts an image once. The
 * other entries clear it themselves, so that each starts from the same state.
 */
#include "core/x86.inc"

	.set EFI_UNSUPPORTED32, 0x80000003

/* What the caller of the 64-bit hand-over entry expects back: handover_caller64. */
	.set CALLER64_RSP, 0
	.set CALLER64_RBX, 8
	.set CALLER64_RBP, 16
	.set CALLER64_R12, 24
	.set CALLER64_R13, 32
	.set CALLER64_R14, 40
	.set CALLER64_R15, 48
	.set CALLER64_SIZE, 56

/*
 * The start of both 32-bit entries: 32-bit protected mode, in the caller's state and on its stack,
 * with the caller's return address on top and its arguments above. Without long mode it goes to
 * .Lentry32_unsupported with all of that unchanged. Else it clears the zero-initialised data, keeps
 * the caller's state for entry32_caller_return and sets `returns_flag`, which says how a failure
 * goes back. It ends with the arguments on top of the stack; eax, ecx and edx are changed.
 */
	.macro enter_from_32bit_caller returns_flag
	call long_mode_present
	jnc .Lentry32_unsupported
	call zero_data_clear32
	call entry32_caller_save
	address32 \returns_flag, %eax
	movb $1, (%eax)
	pop %eax				/* Only entry32_caller_return comes back. */
	.endm

	.text

/* The PE entry. 64-bit firmware; rcx = image, rdx = system table. */
	.code64
function efi_image_entry
	mov %rcx, %rdi
	mov %rdx, %rsi
	xor %edx, %edx

/* rdi = image, rsi = system table, rdx = record or 0. */
function efi_enter_main
	and $-16, %rsp
	call efi_stub_entry

/*
 * The entry that the .compat record names. 32-bit firmware; on the stack: image, system table.
 * mixed_entry32 takes them from the stack, and ebx = 0 for no record.
 */
	.code32
function efi_image_entry32
	enter_from_32bit_caller image_entry32_caller_saved
	xor %ebx, %ebx
	jmp mixed_entry32

/*
 * What both 32-bit entries share, up to handover_entry32. All of it runs in 32-bit protected mode,
 * in the caller's state and on the caller's stack.
 */

/*
 * Either 32-bit entry on a processor without long mode: nothing has changed yet, and the caller's
 * return address is on top of its stack. Returns EFI_UNSUPPORTED in eax.
 */
.Lentry32_unsupported:
	mov $EFI_UNSUPPORTED32, %eax
	ret

/* Sets the carry flag when the processor has long mode. Changes eax, ecx and edx. */
long_mode_present:
	push %ebx
	mov $CPUID_EXTENDED_FEATURES, %eax
	cpuid
	pop %ebx
	bt $CPUID_LONG_MODE_BIT, %edx
	ret

/* 32-bit mode. Changes eax and ecx. */
zero_data_clear32:
	push %edi
	address32 zero_data_start, %edi
	address32 zero_data_end, %ecx
	sub %edi, %ecx
	xor %eax, %eax
	cld
	rep stosb
	pop %edi
	ret

/*
 * A hand-over loader on 32-bit firmware; on the stack: image, system table, record. mixed_entry32
 * takes the first two from the stack, and the record in ebx.
 */
	.balign 16
function handover_entry32
	enter_from_32bit_caller handover_caller_saved
	mov 8(%esp), %ebx
	jmp mixed_entry32

/* A hand-over loader on 64-bit firmware; rdi = image, rsi = system table, rdx = record. */
	.org handover_entry32 + 0x200
	.code64
function handover_entry64
handover_main64:
	mov %rdi, %r8
	lea zero_data_start(%rip), %rdi
	lea zero_data_end(%rip), %rcx
	sub %rdi, %rcx
	xor %eax, %eax
	cld
	rep stosb
	mov %r8, %rdi

	/* The stub's frames lie below the return address, which stays where it is. */
	lea handover_caller64(%rip), %rax
	mov %rsp, CALLER64_RSP(%rax)
	mov %rbx, CALLER64_RBX(%rax)
	mov %rbp, CALLER64_RBP(%rax)
	mov %r12, CALLER64_R12(%rax)
	mov %r13, CALLER64_R13(%rax)
	mov %r14, CALLER64_R14(%rax)
	mov %r15, CALLER64_R15(%rax)
	movb $1, handover_caller_saved(%rip)
	jmp efi_enter_main

/*
 * [[noreturn]] void handover_caller_return64(uint64_t status): returns the status from the 64-bit
 * hand-over entry, with the stack and the registers that its caller's convention keeps.
 */
function handover_caller_return64
	lea handover_caller64(%rip), %rsi
	mov CALLER64_RBX(%rsi), %rbx
	mov CALLER64_RBP(%rsi), %rbp
	mov CALLER64_R12(%rsi), %r12
	mov CALLER64_R13(%rsi), %r13
	mov CALLER64_R14(%rsi), %r14
	mov CALLER64_R15(%rsi), %r15
	mov CALLER64_RSP(%rsi), %rsp
	mov %rdi, %rax
	ret

	.bss
	.balign 8
handover_caller64:
	.skip CALLER64_SIZE
