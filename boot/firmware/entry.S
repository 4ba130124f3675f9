/*
 * The four entries of the firmware road. All end in efi_stub_entry(image, system table, record),
 * in 64-bit mode and on the firmware's stack.
 *
 * A loader calls the 32-bit PE entry of an image that the firmware loaded but never started, so a
 * failure there returns to that loader. Exit would unload the image under the stub's feet.
 *
 * The firmware's loader delivers the zero-initialised data cleared. A hand-over loader does not.
 */
#include "core/x86.inc"

	.set EFI_UNSUPPORTED32, 0x80000003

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

/* The entry that the .compat record names. 32-bit firmware; on the stack: image, system table. */
	.code32
function efi_image_entry32
	push %ebx
	mov $CPUID_EXTENDED_FEATURES, %eax
	cpuid
	pop %ebx
	bt $CPUID_LONG_MODE_BIT, %edx
	jc 1f
	mov $EFI_UNSUPPORTED32, %eax
	ret

1:	call mixed_caller_save
	pop %eax				/* Only mixed_caller_return comes back. */
	xor %ebx, %ebx
	jmp mixed_entry32

/* A hand-over loader on 32-bit firmware; on the stack: image, system table, record. */
	.balign 16
function handover_entry32
	address32 zero_data_start, %edi
	address32 zero_data_end, %ecx
	sub %edi, %ecx
	xor %eax, %eax
	cld
	rep stosb

	pop %eax				/* Nothing returns from here on. */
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
	jmp efi_enter_main
