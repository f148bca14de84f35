// How output leaves a run: the help text, the version line and every
// diagnostic are written whole with writev, without stdio's buffer, so that
// each failure is seen and nothing waits in a buffer when the run ends.
#pragma once

#include <sys/uio.h>

// A piece of output: the bytes of a NUL-terminated text, or its first n.
iovec output_piece(const char* text);
iovec output_piece(const char* text, size_t n);

// Writes the pieces to the descriptor, resuming after short writes and
// (unless output_stops_on_interrupt is set) interruptions. 0 when every
// byte was written, -1 when a write failed. The pieces are used up in the
// process.
int write_pieces(int descriptor, iovec* pieces, int count);

// Set by a host that must outlive a write into a pipe nobody reads (the
// shell): such a write then fails with EPIPE instead of raising SIGPIPE,
// and one over the file-size limit with EFBIG instead of raising SIGXFSZ,
// whose default actions would end the host's process. The program leaves it
// clear, so that its own output needs no extra system call.
extern int output_keeps_sigpipe;

// Set by a host that handles signals of its own (the shell): a write that
// one of its handlers interrupts then fails (errno EINTR) instead of being
// made again, so that the host acts on the signal now, not once a reader
// that has stopped reading goes on. A handler installed to restart system
// calls interrupts nothing. The program installs no handler and leaves it
// clear.
extern int output_stops_on_interrupt;
