// The output of a run. In a host that keeps SIGPIPE from ending it, each
// write blocks the signals a write can raise (SIGPIPE, and SIGXFSZ over the
// file-size limit) and takes back one that the write raised, before the
// host could see it; one that was blocked already may be the host's own and
// stays pending.
#include "base/output.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <time.h>

int output_keeps_sigpipe = 0;
int output_stops_on_interrupt = 0;

iovec output_piece(const char* text) { return output_piece(text, strlen(text)); }

iovec output_piece(const char* text, size_t n) { return {const_cast<char*>(text), n}; }

static int write_all(int descriptor, iovec* pieces, int count) {
  for (;;) {
    while (count > 0 && pieces->iov_len == 0) ++pieces, --count;  // writev of nothing answers 0
    if (count == 0) return 0;
    ssize_t written = writev(descriptor, pieces, count);
    if (written < 0 && errno == EINTR && !output_stops_on_interrupt) continue;
    if (written <= 0) return -1;
    auto left = static_cast<size_t>(written);
    for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
    if (count > 0) {  // a short write: resume inside this piece
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

int write_pieces(int descriptor, iovec* pieces, int count) {
  if (!output_keeps_sigpipe) return write_all(descriptor, pieces, count);
  // SIGXFSZ is raised as SIGPIPE is, by a write over the file-size limit,
  // and its default action would end the host all the same.
  static const int raised_by_write[] = {SIGPIPE, SIGXFSZ};
  sigset_t raised, before;
  sigemptyset(&raised);
  for (int signal : raised_by_write) sigaddset(&raised, signal);
  sigprocmask(SIG_BLOCK, &raised, &before);
  int result = write_all(descriptor, pieces, count);
  sigset_t pending;
  if (sigpending(&pending) == 0) {
    const timespec no_wait = {0, 0};
    for (int signal : raised_by_write) {
      if (sigismember(&before, signal) || !sigismember(&pending, signal)) continue;
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal);
      sigtimedwait(&only, nullptr, &no_wait);
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}
