// Where a traced bash writes a record itself: the descriptor that
// COND_TRACE_FD names, or, with no run to send it to (the loadable enabled
// by hand), standard error. Under cond-trace every other record goes
// through the run's ring (record_ring.h), and the launcher writes it.
//
// A record must never end or change the script: SIGPIPE and SIGXFSZ are
// kept from it where a write could raise them, a record that would go over
// the file-size limit is not written, and a record that could not be
// written whole is counted as lost.
#pragma once

#include <stddef.h>

// Readies the descriptor for the next record, with one look at the
// file-size limit and one at the descriptor (no status lookup but under a
// limit): 0, or -1 when it is not open.
// A shared one is the script's own standard error, whose room under a
// file-size limit is the script's: no record goes there under one.
int take_output(int descriptor, int shared);

// Asked before each write of the record (text_guard): 0 lets the n bytes go.
int output_may_write(int descriptor, size_t n);
