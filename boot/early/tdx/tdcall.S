/* The TDCALL wrappers of tdcall.h. 64-bit mode; rdi = the leaf, rsi = a tdx_call_args. */
#include "core/x86.inc"

	.set ARGS_RSI, 12 * 8

/* These move the listed registers from and to consecutive fields, starting at the first. */
	.macro load_fields registers:vararg
	.set field, 0
	.irp register, \registers
	mov field(%rsi), %\register
	.set field, field + 8
	.endr
	.endm

	.macro store_fields registers:vararg
	.set field, 0
	.irp register, \registers
	mov %\register, field(%rsi)
	.set field, field + 8
	.endr
	.endm

	.text
	.code64

function tdx_tdcall
	mov %rdi, %rax
	load_fields rcx, rdx, r8, r9, r10, r11
	tdcall
	ret

function tdx_tdcall_all_regs
	push_preserved
	push %rsi
	mov %rdi, %rax
	load_fields rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi, rsi
	tdcall

	xchg %rsi, (%rsp)
	store_fields rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi
	popq ARGS_RSI(%rsi)

	/* The host is not trusted: none of its values may linger, to be used even speculatively. */
	.irp register, ecx, edx, r8d, r9d, r10d, r11d, r12d, r13d, r14d, r15d, ebx, edi
	xor %\register, %\register
	.endr
	pop_preserved
	ret
