#include "emulator.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

std::string test_emulator() {
#ifdef COND_TEST_EMULATOR
  return COND_TEST_EMULATOR;
#else
  return "";
#endif
}

std::string limit_not_applied(int resource) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) _exit(2);
    const rlim_t lower = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 30 : limit.rlim_cur / 2;
    limit.rlim_cur = lower;
    if (setrlimit(resource, &limit) != 0 || getrlimit(resource, &limit) != 0) _exit(2);
    _exit(limit.rlim_cur == lower ? 0 : 1);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string emulator = test_emulator();
  if (emulator.empty()) emulator = "the system";
  return emulator + " takes a new " + (resource == RLIMIT_STACK ? "stack" : "data") +
         " limit without applying it (setrlimit succeeds, the limit stays as it was), so a run under another"
         " limit shows nothing";
}
