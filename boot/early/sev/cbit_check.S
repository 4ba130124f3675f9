/* Tries the encryption bit out on new page tables before they are used. */
#include "core/x86.inc"

	.set UNUSABLE_STACK, 0xfffffffffffff000

	.text
	.code64

/*
 * void sev_cbit_check64(page_table& top)
 *
 * A random value that is written through the tables in use must read back the same through the new
 * ones. If it does not, they would expose our memory. No stack is used while they are loaded.
 */
function sev_cbit_check64
	cmpq $0, enc_mask(%rip)
	je 2f
	cmpq $0, sev_status_word(%rip)
	je 2f

	/* Without global pages, the loads of CR3 flush every translation. */
	mov %cr4, %rsi
	mov %rsi, %rax
	btr $CR4_GLOBAL_PAGES_BIT, %rax
	mov %rax, %cr4

1:	rdrand %rdx
	jnc 1b
	mov %rdx, cbit_probe_word(%rip)

	mov %cr3, %rcx
	mov %rdi, %cr3
	mov cbit_probe_word(%rip), %rax
	mov %rcx, %cr3
	mov %rsi, %cr4

	cmp %rax, %rdx
	jne 3f
2:	ret

	/* Not even an exception that the hypervisor injects can get the guest going again. */
3:	mov $UNUSABLE_STACK, %rsp
	hlt
	jmp 3b

	.data
	.balign 8
	.globl cbit_probe_word
cbit_probe_word:
	.quad 0
