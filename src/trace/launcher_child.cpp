// The traced bash as cond-trace's child (launcher_child.h). The signals
// cond-trace takes stay blocked while it waits and are read from a
// signalfd, with the relay's pipe, in one poll loop.
#include "trace/launcher_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Signals that would end cond-trace while it waits, and so are passed on;
// SIGCHLD for the child's end and its stops; SIGPIPE and SIGXFSZ, which
// its own writes (the relay, the closing line) must not raise.
const int passed_on[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// The relay's bytes, as many as there are now, to the destination; 0 at
// the end of the pipe.
int relay_some(int relay, int destination) {
  char buffer[16384];
  ssize_t n = read(relay, buffer, sizeof buffer);
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR) ? 1 : 0;
  for (ssize_t done = 0; done < n;) {
    ssize_t written = write(destination, buffer + done, static_cast<size_t>(n - done));
    if (written <= 0) break;  // a record that cannot go on is lost there, as it would be in bash
    done += written;
  }
  return 1;
}

// The child stopped. cond-trace stops too, unless the child is running
// again already: a ^Z stops the whole job, and the SIGCONT that woke
// cond-trace woke the child as well.
void stop_with(pid_t child) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(child), &info, WCONTINUED | WNOHANG) == 0 && info.si_pid == child &&
      info.si_code == CLD_CONTINUED)
    return;
  kill(getpid(), SIGSTOP);
  kill(child, SIGCONT);
}

// Waits for the child's end, passing signals on and relaying meanwhile.
int wait_for(pid_t child, int signals, int relay, int destination) {
  pollfd watched[2] = {{signals, POLLIN, 0}, {relay, POLLIN, 0}};
  for (;;) {
    if (poll(watched, relay >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (relay >= 0 && (watched[1].revents & (POLLIN | POLLHUP)) != 0 && relay_some(relay, destination) == 0)
      watched[1].fd = -1;
    if ((watched[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo signal;
    if (read(signals, &signal, sizeof signal) != static_cast<ssize_t>(sizeof signal)) continue;
    if (signal.ssi_signo != SIGCHLD) {
      // The terminal sent it to the whole job, the script included.
      if (signal.ssi_code != SI_KERNEL) kill(child, static_cast<int>(signal.ssi_signo));
      continue;
    }
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, WNOHANG | WUNTRACED)) == child) {
      if (!WIFSTOPPED(status)) return status;
      stop_with(child);
    }
    if (ended < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

int run_child(const char* program, char* const* argv, char* const* envp, int relay, int destination) {
  sigset_t taken, original;
  sigemptyset(&taken);
  for (int signal : passed_on) sigaddset(&taken, signal);
  sigaddset(&taken, SIGCHLD);
  // SIGCHLD may come ignored, which would leave no child to wait for.
  struct sigaction child_default = {}, child_original;
  child_default.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &child_default, &child_original);
  sigset_t all = taken;
  sigaddset(&all, SIGPIPE);
  sigaddset(&all, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &all, &original);
  int signals = signalfd(-1, &taken, SFD_CLOEXEC);
  int failure[2];
  if (signals < 0 || pipe2(failure, O_CLOEXEC) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    sigaction(SIGCHLD, &child_original, nullptr);
    sigprocmask(SIG_SETMASK, &original, nullptr);
    execve(program, argv, envp);
    int error = errno;
    if (write(failure[1], &error, sizeof error) < 0) _exit(127);
    _exit(127);
  }
  close(failure[1]);
  if (child < 0) return -1;
  int error = 0;
  ssize_t n;
  while ((n = read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(failure[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {  // the exec failed: there is no script
    waitpid(child, nullptr, 0);
    errno = error;
    return -1;
  }
  if (relay >= 0) fcntl(relay, F_SETFL, O_NONBLOCK);
  int status = wait_for(child, signals, relay, destination);
  for (pollfd left = {relay, POLLIN, 0}; relay >= 0;) {  // what is left in the pipe
    if (poll(&left, 1, 0) <= 0 || (left.revents & POLLIN) == 0 || relay_some(relay, destination) == 0) break;
  }
  close(signals);
  return status;
}

void end_as_child(int status) {
  if (!WIFSIGNALED(status)) exit(WEXITSTATUS(status));
  int signal = WTERMSIG(status);
  // The same death, without a core file of cond-trace's over the script's.
  struct rlimit core;
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigaction(signal, &by_default, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  kill(getpid(), signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  exit(128 + signal);
}
