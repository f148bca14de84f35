/* The floor every benchmark case is measured against: the cheapest program
 * the kernel can start and end. No C library and no start files; the entry
 * point makes the exit system call with status 0 and nothing else. */
#if defined(__x86_64__)
void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(0));  /* exit(0) */
  __builtin_unreachable();
}
#elif defined(__aarch64__)
void _start(void) {
  register long number __asm__("x8") = 93;  /* exit */
  register long status __asm__("x0") = 0;
  __asm__ volatile("svc #0" : : "r"(number), "r"(status));
  __builtin_unreachable();
}
#else
#error "bench/floor.c knows the exit system call of x86_64 and aarch64 only"
#endif
