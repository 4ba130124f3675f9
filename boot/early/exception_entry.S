/*
 * The targets of the interrupt table's gates. Each completes an exc_frame (early/exceptions.h) on
 * the current stack and calls handler(frame, error code).
 */
#include "core/x86.inc"

	.set FRAME_ERROR_CODE, 15 * 8

	.macro exception_entry name, handler, has_error_code
function \name
	.if !\has_error_code
	push $0
	.endif
	push %rdi
	lea \handler(%rip), %rdi
	jmp call_handler
	.endm

	.text
	.code64

	exception_entry pf_entry, pf_handler, 1
	exception_entry nmi_entry, nmi_handler, 0
	exception_entry vc_entry_early, vc_handler_early, 1
	exception_entry vc_entry_full, vc_handler, 1

/* rdi = the handler. The frame is complete from the saved rdi up. */
call_handler:
	.irp register, rsi, rdx, rcx, rax, r8, r9, r10, r11, rbx, rbp, r12, r13, r14, r15
	push %\register
	.endr

	mov %rdi, %rax
	mov %rsp, %rdi
	mov FRAME_ERROR_CODE(%rsp), %rsi
	cld					/* A backward string instruction may have faulted. */
	call *%rax

	.irp register, r15, r14, r13, r12, rbp, rbx, r11, r10, r9, r8, rax, rcx, rdx, rsi, rdi
	pop %\register
	.endr
	add $8, %rsp
	iretq
