// The bash built-in's output, kept from ending the shell. A write to a
// pipe that nobody reads any more raises SIGPIPE, whose default action
// ends the process: for the program that is its own end, for the built-in
// it would be the shell's. So every write of a call (the help text, the
// version line, a diagnostic, the flush before the run) goes through these
// wrappers, which the built-in's link puts in place of the C library's
// (ld --wrap): each blocks SIGPIPE around the one write and takes back a
// SIGPIPE that the write raised before the shell can see it. The write
// then fails with EPIPE, and the run ends as the program's does under an
// ignored SIGPIPE: a write error, status 1. Only output pays for this;
// the ordinary call, which writes nothing, makes no system call for it.
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/uio.h>
#include <time.h>

// The names that ld --wrap gives the wrappers and the wrapped functions.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
ssize_t __real_writev(int descriptor, const struct iovec* pieces, int count);
int __real_fflush(FILE* stream);
ssize_t __wrap_writev(int descriptor, const struct iovec* pieces, int count);
int __wrap_fflush(FILE* stream);
int __wrap_fprintf(FILE* stream, const char* format, ...);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

struct pipe_guard {
  sigset_t pipe_only;
  sigset_t before;
};

void block_pipe(pipe_guard* guard) {
  sigemptyset(&guard->pipe_only);
  sigaddset(&guard->pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &guard->pipe_only, &guard->before);
}

// A SIGPIPE pending now was raised by the write, unless the shell had the
// signal blocked already: then it may be the shell's own, and stays.
void unblock_pipe(const pipe_guard* guard) {
  int saved_errno = errno;  // the write's, for the caller
  if (!sigismember(&guard->before, SIGPIPE)) {
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
      const timespec no_wait = {0, 0};
      sigtimedwait(&guard->pipe_only, nullptr, &no_wait);
    }
  }
  sigprocmask(SIG_SETMASK, &guard->before, nullptr);
  errno = saved_errno;
}

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
ssize_t __wrap_writev(int descriptor, const struct iovec* pieces, int count) {
  pipe_guard guard;
  block_pipe(&guard);
  ssize_t written = __real_writev(descriptor, pieces, count);
  unblock_pipe(&guard);
  return written;
}

int __wrap_fflush(FILE* stream) {
  pipe_guard guard;
  block_pipe(&guard);
  int result = __real_fflush(stream);
  unblock_pipe(&guard);
  return result;
}

int __wrap_fprintf(FILE* stream, const char* format, ...) {
  pipe_guard guard;
  block_pipe(&guard);
  va_list arguments;
  va_start(arguments, format);
  int result = vfprintf(stream, format, arguments);
  va_end(arguments);
  unblock_pipe(&guard);
  return result;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
