#include "exec_area.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "fixtures.h"
#include "temp_dir.h"
#include "word_list.h"

namespace {

// Asks the kernel itself, once: a vector of empty words that fits the room
// at 4 bytes a pointer and not at 8. A child execs it on an empty file,
// which the kernel refuses with ENOEXEC once the vector is taken, and with
// E2BIG when it is not, so nothing ever runs.
size_t measured_pointer_charge() {
  const size_t limit = exec_area_limit();
  const temp_dir dir;
  const std::string file = dir / "not-a-program";
  write_file(file, "", 0755);
  word_list words(std::vector<std::string>(limit / 7, ""));
  word_list none(std::vector<std::string>{});
  pid_t pid = fork();
  if (pid == 0) {
    execve(file.c_str(), words.list(), none.list());
    _exit(errno == E2BIG ? 8 : errno == ENOEXEC ? 4 : 1);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || (WEXITSTATUS(status) != 4 && WEXITSTATUS(status) != 8)) {
    std::fprintf(stderr, "cannot measure what the kernel charges for a pointer of an exec vector\n");
    std::abort();
  }
  return static_cast<size_t>(WEXITSTATUS(status));
}

}  // namespace

size_t exec_area_limit(rlim_t stack) {
  const size_t floor = 128u << 10, ceiling = 6u << 20;
  if (stack == RLIM_INFINITY) return ceiling;
  return std::max(floor, std::min(ceiling, static_cast<size_t>(stack / 4)));
}

size_t exec_area_limit() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0) return exec_area_limit(RLIM_INFINITY);
  return exec_area_limit(stack.rlim_cur);
}

size_t exec_pointer_charge() {
  static const size_t charge = measured_pointer_charge();
  return charge;
}

size_t exec_word_area(const std::string& word) { return word.size() + 1 + exec_pointer_charge(); }

size_t exec_area(const std::vector<std::string>& strings) {
  size_t bytes = 0;
  for (const auto& s : strings) bytes += exec_word_area(s);
  return bytes;
}
