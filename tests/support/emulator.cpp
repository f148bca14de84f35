/*
 * Tells whether a lowered resource limit takes hold where the tests run: an empty string means it
 * does, other text is the reason it can't be relied on. The trial runs in a forked child, so the
 * caller's own limits stay untouched.
 */
#include "emulator.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string test_emulator() {
#ifdef COND_TEST_EMULATOR
  return COND_TEST_EMULATOR;
#else
  const char* named = std::getenv("COND_TEST_EMULATOR");
  return named != nullptr ? named : "";
#endif
}

std::string limit_not_applied(int resource) {
  const char* kind = resource == RLIMIT_STACK ? "stack" : "data";
#ifndef COND_TEST_EMULATOR
  // The binaries under test run under an emulator that this process does
  // not: a limit set here would bind the emulator itself, not the program.
  if (const std::string emulator = test_emulator(); !emulator.empty())
    return "the binary under test runs under " + emulator + ", which takes a new " + kind +
           " limit without applying it, so a run under another limit shows nothing";
#endif
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) _exit(2);
    // An unlimited soft limit is tried at 1 GiB, a finite one at half its value: 8 MiB becomes 4
    // MiB.
    const rlim_t lower = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 30 : limit.rlim_cur / 2;
    limit.rlim_cur = lower;
    if (setrlimit(resource, &limit) != 0 || getrlimit(resource, &limit) != 0) _exit(2);
    _exit(limit.rlim_cur == lower ? 0 : 1);
  }
  int status = 0;
  // Retries when a signal interrupts the wait. After a failed fork pid is -1, which waitpid would
  // take as any child, hence the check.
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string emulator = test_emulator();
  if (emulator.empty()) emulator = "the system";
  return emulator + " takes a new " + kind +
         " limit without applying it (setrlimit succeeds, the limit stays as it was), so a run under another"
         " limit shows nothing";
}
