#include "proc_state.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

bool wait_for_state(const std::function<bool()>& reached, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (reached()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

pid_t own_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

std::string read_small_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

}  // namespace

bool blocked_on(pid_t id, int descriptor) {
  // The task's own folder, not /proc/ID's files: an emulator answers for
  // those of its own process with figures of its own (a state "running").
  const std::string task = "/proc/" + std::to_string(id) + "/task/" + std::to_string(id);
  // "running" while it runs; otherwise the call's number, then its
  // arguments in hexadecimal.
  const std::string call = read_small_file(task + "/syscall");
  char first[32];
  snprintf(first, sizeof first, " 0x%x ", static_cast<unsigned>(descriptor));
  size_t number_end = call.find(' ');
  if (call.empty() || call[0] < '0' || call[0] > '9' || number_end == std::string::npos ||
      call.compare(number_end, std::string(first).size(), first) != 0)
    return false;
  // Asleep in it: a call on the descriptor that does not sleep (a shell's
  // copy of it before a redirection, say) is gone again before a signal
  // sent now could reach it.
  const std::string stat = read_small_file(task + "/stat");
  size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
}
