// Child-process runner for the end-to-end tests: fork, wire up descriptors,
// exec the binary with the exact vector, read both output pipes to the end.
#include "run.h"

#include "bash_host.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef COND_BINARY
#error "COND_BINARY must name the binary under test"
#endif

std::string cond_binary() { return COND_BINARY; }

static void fail_child() { _exit(125); }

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

static void drain(int out_fd, int err_fd, run_result& result) {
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

run_result run_cond(const std::vector<std::string>& args, const run_options& options) {
  if (bash_hosts_run(options)) return run_cond_in_bash(args, options);  // COND_TEST_HOST=bash
  return run_cond_binary(args, options);
}

run_result run_cond_binary(const std::vector<std::string>& args, const run_options& options) {
  std::vector<std::string> words;
  if (!options.no_argv0) words.push_back(options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = options.program.empty() ? cond_binary() : options.program;

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options.stdout_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) abort();
  if (options.stderr_fd < 0 && pipe2(err_pipe, O_CLOEXEC) != 0) abort();

  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
    int out = options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1];
    int err = options.stderr_fd >= 0 ? options.stderr_fd : err_pipe[1];
    // Move the sources out of the way first so that dup2 cannot clobber one.
    int in2 = fcntl(in, F_DUPFD_CLOEXEC, 100);
    int out2 = fcntl(out, F_DUPFD_CLOEXEC, 100);
    int err2 = fcntl(err, F_DUPFD_CLOEXEC, 100);
    std::vector<std::pair<int, int>> extra;
    for (auto [child_fd, parent_fd] : options.extra_fds)
      extra.emplace_back(child_fd, fcntl(parent_fd, F_DUPFD_CLOEXEC, 100));
    if (dup2(in2, 0) < 0 || dup2(out2, 1) < 0 || dup2(err2, 2) < 0) fail_child();
    for (auto [child_fd, src] : extra)
      if (dup2(src, child_fd) < 0) fail_child();
    if (options.in_child) options.in_child();
    execve(program.c_str(), argv.data(), envp.data());
    fail_child();
  }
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

int cond_status(const std::vector<std::string>& args) { return run_cond(args).status; }
