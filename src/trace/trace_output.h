// Where a traced bash writes a record, and the rules of that write. The
// destination is the descriptor that COND_TRACE_FD names, or else the
// run's (trace_run.h), or else standard error.
//
// The run's destination is never a descriptor the script could name: it is
// opened from the run's path for the record and closed again, or, where the
// descriptor limit leaves room above the shell's soft limit, opened once in
// each process above that limit (where no redirection of the script can
// reach it), close-on-exec, and checked before each record to be still the
// run's. Programs the script starts thus never hold it.
//
// A record must never end or change the script: SIGPIPE and SIGXFSZ are
// kept from it where a write could raise them, a record that would go over
// the file-size limit is not written (none at all into a file that is also
// the script's standard error, whose room under the limit is the script's),
// and a record that could not be written whole is counted as lost.
#pragma once

#include <stddef.h>

#include "trace/trace_run.h"

// The descriptor for the next record: explicit when it is one (COND_TRACE_FD
// set to a number), else the run's destination when run is not null, else
// standard error. -1 when it cannot be had.
int take_output(const trace_run* run, int explicit_descriptor);

// Asked before each write of the record (text_guard): 0 lets the n bytes go.
int output_may_write(int descriptor, size_t n);

// The record is done: a descriptor opened for it alone is closed.
void give_back_output(int descriptor);
