/* The 32-bit entry's check that the processor can run the kernel. */
#include "core/x86.inc"

	.set CPUID_FEATURES, 1
/* In edx of that leaf: FPU, MSR, PAE, CX8, CMOV, FXSR, SSE and SSE2. */
	.set REQUIRED_FEATURES, 1 << 0 | 1 << 5 | 1 << 6 | 1 << 8 | 1 << 15 | 1 << 24 | 1 << 25 | 1 << 26

/* In eax of that leaf, each with its extension. */
	.set FAMILY_MASK, 0x0ff00f00
	.set MODEL_MASK, 0x000f00f0
	.set FAMILY_6, 6 << 8
	.set MODEL_13, 13 << 4

	.set MSR_MISC_ENABLE, 0x1a0
	.set MISC_NO_EXECUTE_DISABLED_BIT, 34

	.text
	.code32

/* Returns 0 in eax for a usable processor, else 1. Changes ecx and edx too, but no flag. */
function cpu_requirements_check
	pushfl
	push %ebx
	push $0
	popfl

	xor %eax, %eax
	cpuid
	cmp $CPUID_FEATURES, %eax
	jb .Lunusable
	call restore_no_execute

	mov $CPUID_FEATURES, %eax
	cpuid
	not %edx
	test $REQUIRED_FEATURES, %edx
	jnz .Lunusable

	mov $CPUID_HIGHEST_EXTENDED_LEAF, %eax
	cpuid
	cmp $CPUID_EXTENDED_FEATURES, %eax
	jb .Lunusable
	mov $CPUID_EXTENDED_FEATURES, %eax
	cpuid
	bt $CPUID_LONG_MODE_BIT, %edx
	jnc .Lunusable

	xor %eax, %eax
	jmp 1f
.Lunusable:
	mov $1, %eax
1:	pop %ebx
	popfl
	ret

/*
 * A BIOS can hide the no-execute bit of Intel processors from family 6, model 13 on.
 * ebx, edx and ecx = the vendor's name.
 */
restore_no_execute:
	cmp $0x756e6547, %ebx			/* "Genu" */
	jne 2f
	cmp $0x49656e69, %edx			/* "ineI" */
	jne 2f
	cmp $0x6c65746e, %ecx			/* "ntel" */
	jne 2f

	mov $CPUID_FEATURES, %eax
	cpuid
	mov %eax, %ecx
	and $FAMILY_MASK, %ecx
	cmp $FAMILY_6, %ecx
	jb 2f
	ja 1f
	and $MODEL_MASK, %eax
	cmp $MODEL_13, %eax
	jb 2f

1:	mov $MSR_MISC_ENABLE, %ecx
	rdmsr
	btr $(MISC_NO_EXECUTE_DISABLED_BIT - 32), %edx
	jnc 2f
	wrmsr
2:	ret
