// The traced bash as cond-trace's child (child.h). The signals
// cond-trace takes stay blocked while it waits and are read from a
// signalfd.
#include "trace/launcher/child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Signals that would end cond-trace while it waits, and so are passed on;
// SIGCHLD for the child's end and its stops; SIGPIPE and SIGXFSZ, which
// its own writes (the closing line) must not raise.
const int passed_on[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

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

// Waits for the child's end, passing signals on meanwhile.
int wait_for(pid_t child, int signals) {
  for (;;) {
    signalfd_siginfo signal;
    ssize_t n = read(signals, &signal, sizeof signal);
    if (n < 0 && errno != EINTR) return -1;
    if (n != static_cast<ssize_t>(sizeof signal)) continue;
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

int run_child(const char* program, char* const* argv, char* const* envp) {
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
  int status = wait_for(child, signals);
  close(signals);
  return status;
}
