// Child-process runner for the end-to-end tests: fork, wire up descriptors,
// exec the program with the exact vector, read both output pipes to the end.
#include "run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "word_list.h"

#ifndef COND_BINARY
#error "COND_BINARY must name the binary under test"
#endif

namespace {

[[noreturn]] void fail_child() { _exit(125); }

// Moves a descriptor to 100 or above, out of the way of the child's
// numbered descriptors, so that a later dup2 cannot clobber it.
int out_of_the_way(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 100); }

[[noreturn]] void run_child(const std::string& program, word_list& argv, word_list& envp,
                            const run_options& options, int out_pipe, int err_pipe) {
  int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY | O_CLOEXEC);
  int in2 = out_of_the_way(in);
  int out2 = out_of_the_way(options.stdout_fd >= 0 ? options.stdout_fd : out_pipe);
  int err2 = out_of_the_way(options.stderr_fd >= 0 ? options.stderr_fd : err_pipe);
  std::vector<std::pair<int, int>> extra;
  for (auto [child_fd, parent_fd] : options.extra_fds)
    extra.emplace_back(child_fd, out_of_the_way(parent_fd));
  if (dup2(in2, 0) < 0 || dup2(out2, 1) < 0 || dup2(err2, 2) < 0) fail_child();
  for (auto [child_fd, src] : extra)
    if (dup2(src, child_fd) < 0) fail_child();
  if (options.in_child) options.in_child();
  execve(program.c_str(), argv.list(), envp.list());
  fail_child();
}

void drain(int out_fd, int err_fd, run_result& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = (out_fd >= 0) + (err_fd >= 0);
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string cond_binary() { return COND_BINARY; }

void drop_privileges(unsigned uid, unsigned real_gid, unsigned effective_gid,
                     const std::vector<unsigned>& groups) {
  std::vector<gid_t> list(groups.begin(), groups.end());
  if (setgroups(list.size(), list.data()) != 0) fail_child();
  if (setresgid(real_gid, effective_gid, effective_gid) != 0) fail_child();
  if (setresuid(uid, uid, uid) != 0) fail_child();
}

void drop_privileges(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
  drop_privileges(uid, gid, gid, groups);
}

std::vector<std::string> argument_vector(const std::vector<std::string>& args, const run_options& options) {
  std::vector<std::string> words;
  if (!options.no_argv0) words.push_back(options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options) {
  word_list argv(argument_vector(args, options));
  word_list envp(options.env);
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options.stdout_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) abort();
  if (options.stderr_fd < 0 && pipe2(err_pipe, O_CLOEXEC) != 0) abort();

  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) run_child(program, argv, envp, options, out_pipe[1], err_pipe[1]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  run_result result;
  drain(out_pipe[0], err_pipe[0], result);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

run_result run_cond(const std::vector<std::string>& args, const run_options& options) {
  return run_program(options.program.empty() ? cond_binary() : options.program, args, options);
}
