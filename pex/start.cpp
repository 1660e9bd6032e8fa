/*
 * Run on its own from a shell, the plug-in file says what it is made for
 * and exits with 1.  The dynamic loader runs it as it would a program
 * (the interpreter below); the start routine talks to the kernel
 * directly, since nothing of the C library is set up for it and the
 * plug-in uses none of the C library's output.
 */
#if defined(__x86_64__)
static const char interp[] __attribute__((section(".interp"), used)) =
	"/lib64/ld-linux-x86-64.so.2";
asm(R"(
	.text
	.globl zelgapex_start
	.hidden zelgapex_start
	.type zelgapex_start, @function
zelgapex_start:
	mov $1, %eax
	mov $1, %edi
	lea zelgapex_banner(%rip), %rsi
	mov $19, %edx
	syscall
	mov $231, %eax
	mov $1, %edi
	syscall
	hlt
	.size zelgapex_start, .-zelgapex_start
	.section .rodata
zelgapex_banner:
	.ascii "ProBoard SDK 2.10\r\n"
	.text
)");
#elif defined(__aarch64__)
static const char interp[] __attribute__((section(".interp"), used)) =
	"/lib/ld-linux-aarch64.so.1";
asm(R"(
	.text
	.globl zelgapex_start
	.hidden zelgapex_start
	.type zelgapex_start, %function
zelgapex_start:
	mov x8, #64
	mov x0, #1
	adr x1, zelgapex_banner
	mov x2, #19
	svc #0
	mov x8, #94
	mov x0, #1
	svc #0
	.size zelgapex_start, .-zelgapex_start
zelgapex_banner:
	.ascii "ProBoard SDK 2.10\r\n"
	.balign 4
)");
#else
#error "no start routine for this machine: the plug-in cannot run on its own"
#endif
