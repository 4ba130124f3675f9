/*
 * What the 32-bit entry needs in an SEV guest: answers to CPUID, and the encryption bit.
 * 32-bit mode, paging off. Every routine may change eax, ecx and edx, and no other register.
 */
#include "core/x86.inc"

	.set CPUID_ENCRYPTION, 0x8000001f
	.set CPUID_SEV_BIT, 1			/* In eax. */
	.set CPUID_CBIT_MASK, 0x3f		/* In ebx. */
	.set CPUID_LENGTH, 2

	.set MSR_SEV_STATUS, 0xc0010131
	.set SEV_ACTIVE, 1 << 0

	.set MSR_GHCB, 0xc0010130
	.set GHCB_CPUID_REQUEST, 0x004
	.set GHCB_CPUID_RESPONSE, 0x005
	.set GHCB_REGISTER_SHIFT, 30
	.set GHCB_TERMINATE, 0x100

	.set VC_VECTOR, 29
	.set EXIT_CPUID, 0x72
	.set GATE_COUNT, 32
	.set PRESENT_INTERRUPT_GATE, 0x8e00

	.macro vmgexit32
	rep; vmmcall
	.endm

	.text
	.code32

function sev32_idt_load
	address32 sev32_vc_handler, %eax
	mov $VC_VECTOR, %ecx
	address32 head_idt32, %edx
	call sev32_set_gate
	address32 head_idt32_pointer, %eax
	mov %edx, 2(%eax)
	lidt (%eax)
	ret

/* eax = handler, ecx = vector, edx = table. Changes only eax. */
sev32_set_gate:
	mov %ax, (%edx, %ecx, 8)
	movw $CODE32_SELECTOR, 2(%edx, %ecx, 8)
	mov $PRESENT_INTERRUPT_GATE, %ax
	mov %eax, 4(%edx, %ecx, 8)
	ret

/* Asks the hypervisor for register edi (0 to 3) of leaf esi. eax = 0 and edx = the value, or -1. */
sev32_msr_cpuid:
	mov %edi, %eax
	shl $GHCB_REGISTER_SHIFT, %eax
	or $GHCB_CPUID_REQUEST, %eax
	mov %esi, %edx
	mov $MSR_GHCB, %ecx
	wrmsr
	vmgexit32
	rdmsr

	and $((1 << GHCB_REGISTER_SHIFT) - 1), %eax
	sub $GHCB_CPUID_RESPONSE, %eax
	jz 1f
	mov $-1, %eax
1:	ret

/* The #VC gate. It emulates CPUID and nothing else, and changes only what CPUID changes. */
	.set SAVED_EAX, 8			/* Then ebx, ecx and edx. */
	.set EXIT_CODE, SAVED_EAX + 16

sev32_vc_handler:
	.irp register, edx, ecx, ebx, eax, esi, edi
	push %\register
	.endr
	cmpl $EXIT_CPUID, EXIT_CODE(%esp)
	jne terminate_guest

	mov %eax, %esi
	xor %edi, %edi
1:	call sev32_msr_cpuid
	test %eax, %eax
	jnz terminate_guest
	mov %edx, SAVED_EAX(%esp, %edi, 4)
	inc %edi
	cmp $4, %edi
	jb 1b

	/* This exception proves that SEV is on. A hypervisor that denies it wants us unencrypted. */
	cmp $CPUID_HIGHEST_EXTENDED_LEAF, %esi
	jne 2f
	cmpl $CPUID_ENCRYPTION, SAVED_EAX(%esp)
	jb terminate_guest
2:	cmp $CPUID_ENCRYPTION, %esi
	jne 3f
	btl $CPUID_SEV_BIT, SAVED_EAX(%esp)
	jnc terminate_guest

3:	.irp register, edi, esi, eax, ebx, ecx, edx
	pop %\register
	.endr
	add $4, %esp
	addl $CPUID_LENGTH, (%esp)
	iret

terminate_guest:
	mov $MSR_GHCB, %ecx
	mov $GHCB_TERMINATE, %eax
	xor %edx, %edx
	wrmsr
	vmgexit32
	hlt
	jmp terminate_guest

/* eax = the position of the encryption bit, or 0 outside an SEV guest. */
sev32_cbit_pos:
	push %ebx
	mov $CPUID_HIGHEST_EXTENDED_LEAF, %eax
	cpuid
	cmp $CPUID_ENCRYPTION, %eax
	jb 1f
	mov $CPUID_ENCRYPTION, %eax
	cpuid
	bt $CPUID_SEV_BIT, %eax
	jnc 1f
	mov $MSR_SEV_STATUS, %ecx
	rdmsr
	test $SEV_ACTIVE, %eax
	jz 1f

	mov %ebx, %eax
	and $CPUID_CBIT_MASK, %eax
	pop %ebx
	ret
1:	xor %eax, %eax
	pop %ebx
	ret

/* edx = the upper half of every page-table entry. With an encryption bit, notes that SEV is on. */
function sev32_upper_mask
	call sev32_cbit_pos
	xor %edx, %edx
	test %eax, %eax
	jz 1f
	sub $32, %eax
	bts %eax, %edx
	address32 sev_status_word, %eax
	movl $SEV_ACTIVE, (%eax)
1:	ret

/*
 * The encryption bit's position came from the hypervisor, so it is tried out. With paging off all
 * memory is encrypted: a random value written now reads back the same through the new tables, which
 * CR3 names, only if they carry the right bit.
 */
function sev32_cbit_check
	address32 sev_status_word, %eax
	cmpl $0, (%eax)
	je 4f

	push %ebx
	push %esi
	address32 cbit_probe_word, %esi
1:	rdrand %eax
	jnc 1b
2:	rdrand %ebx
	jnc 2b
	mov %eax, (%esi)
	mov %ebx, 4(%esi)

	mov %cr0, %edx
	mov $(1 << CR0_PAGING_BIT | CR0_PROTECTED), %ecx
	mov %ecx, %cr0
	cmp %eax, (%esi)
	jne wrong_encryption_bit
	cmp %ebx, 4(%esi)
	jne wrong_encryption_bit
	mov %edx, %cr0

	pop %esi
	pop %ebx
4:	ret

wrong_encryption_bit:
	hlt
	jmp wrong_encryption_bit

	.data
	.balign 8
head_idt32:
	.fill GATE_COUNT, 8, 0
head_idt32_pointer:
	.word GATE_COUNT * 8 - 1
	.long 0
