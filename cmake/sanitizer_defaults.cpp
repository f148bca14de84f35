// Built-in sanitizer options for every executable of a COND_SANITIZE build:
// the binary, the test programs and anything else linked there. This is
// the one place the options are set; no script exports ASAN_OPTIONS or
// UBSAN_OPTIONS. The end-to-end tests start the binary with an exact
// environment, so options set by a caller would never reach it anyway;
// these make a finding abort the process (a signal, never a plausible exit
// status 1) whatever environment it was started with.
#include <unistd.h>

extern "C" const char* __asan_default_options() {
#ifdef COND_PROGRAM_UNDER_TEST
  // The programs keep their few heap blocks until they exit, reachable, so
  // a leak check at their exit can find nothing; it would double the cost
  // of each of the thousands of runs the end-to-end tests make. The hosts
  // that run the layers many times in one process (the in-process tests,
  // the fuzz targets) are where a lost block would show, and keep it.
  return "abort_on_error=1:detect_leaks=0";
#else
  // The leak check stops the process with ptrace, which the kernel refuses
  // to a process started with differing real and effective ids (it is not
  // dumpable). Only there the leak check is left out.
  if (getuid() != geteuid() || getgid() != getegid()) return "abort_on_error=1:detect_leaks=0";
  return "abort_on_error=1:detect_leaks=1";
#endif
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
