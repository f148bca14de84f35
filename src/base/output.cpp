// The output of a run. In a host that keeps SIGPIPE from ending it, each
// write blocks the signal and takes back one that the write raised, before
// the host could see it; a SIGPIPE that was blocked already may be the
// host's own and stays pending.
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
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &before);
  int result = write_all(descriptor, pieces, count);
  if (!sigismember(&before, SIGPIPE)) {
    sigset_t pending;
    const timespec no_wait = {0, 0};
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE))
      sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}
