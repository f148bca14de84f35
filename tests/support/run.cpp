// Child-process runner for the end-to-end tests: fork, wire up descriptors,
// take the requested ids, exec the program with the exact vector, read both
// output pipes to the end. A step that fails in the child before the exec
// is reported to the parent through a pipe that the exec closes, so that a
// run that never reached the program says which step failed and why.
#include "run.h"

#include "bash_host.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "word_list.h"

namespace {

// What the child sends when a step before the exec fails.
struct setup_failure {
  int error;
  char step[16];
};

int failure_report = -1;  // in the child: write end of the report pipe

void take_ids(const run_ids& ids) {
  std::vector<gid_t> groups(ids.groups.begin(), ids.groups.end());
  if (setgroups(groups.size(), groups.data()) != 0) fail_child_setup("setgroups");
  if (setresgid(ids.real_gid, ids.effective_gid, ids.effective_gid) != 0) fail_child_setup("setresgid");
  if (setresuid(ids.real_uid, ids.effective_uid, ids.effective_uid) != 0) fail_child_setup("setresuid");
}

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
  if (dup2(in2, 0) < 0 || dup2(out2, 1) < 0 || dup2(err2, 2) < 0) fail_child_setup("dup2");
  for (auto [child_fd, src] : extra)
    if (dup2(src, child_fd) < 0) fail_child_setup("dup2");
  if (options.ids) take_ids(*options.ids);
  if (options.in_child) options.in_child();
  execve(program.c_str(), argv.list(), envp.list());
  fail_child_setup("exec");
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

// Reads the child's report to its end (the exec or the exit closes it) and
// says what it tells, or nothing when the child reached the program.
std::string read_failure(int fd, const std::string& program, const run_options& options) {
  setup_failure failure{};
  size_t got = 0;
  for (ssize_t n; got < sizeof failure; got += static_cast<size_t>(n)) {
    n = read(fd, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR)
      n = 0;
    else if (n <= 0)
      break;
  }
  close(fd);
  if (got < sizeof failure) return "";
  failure.step[sizeof failure.step - 1] = '\0';
  std::string step = failure.step;
  if (step == "exec") step += " of " + program;
  if (options.ids) step += " as uid " + std::to_string(options.ids->effective_uid);
  return step + " failed: " + std::strerror(failure.error) + " (errno " + std::to_string(failure.error) + ")";
}

}  // namespace

void fail_child_setup(const char* step) {
  setup_failure failure{errno, {}};
  std::strncpy(failure.step, step, sizeof failure.step - 1);
  if (failure_report >= 0 && write(failure_report, &failure, sizeof failure) < 0) {
    // Nothing more can be told; the status still shows the failure.
  }
  _exit(125);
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
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2];
  if (options.stdout_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) abort();
  if (options.stderr_fd < 0 && pipe2(err_pipe, O_CLOEXEC) != 0) abort();
  if (pipe2(report, O_CLOEXEC) != 0) abort();

  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    close(report[0]);
    failure_report = out_of_the_way(report[1]);
    run_child(program, argv, envp, options, out_pipe[1], err_pipe[1]);
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  close(report[1]);
  run_result result;
  drain(out_pipe[0], err_pipe[0], result);
  result.child_error = read_failure(report[0], program, options);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

run_result run_cond(const std::vector<std::string>& args, const run_options& options) {
  if (bash_hosts_run(options)) return run_cond_in_bash(args, options);  // COND_TEST_HOST=bash
  return run_cond_binary(args, options);
}

run_result run_cond_binary(const std::vector<std::string>& args, const run_options& options) {
  std::string program = options.program;
  if (program.empty()) program = options.ids ? cond_binary_for_any_user() : cond_binary();
  return run_program(program, args, options);
}
