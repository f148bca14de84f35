// cond-trace's writing of the records: a thread of the launcher takes the
// records from the run's ring (record_ring.h) as the traced bash processes
// put them in, and writes them whole to the destination, which only the
// launcher holds. It writes what it has taken at once, in one write, and
// in between naps or sleeps as the ring says. A record that cannot be
// written whole (the destination fails, or the launcher's own file-size
// limit leaves no room for it in a regular file) is not written at all,
// and is counted as lost, as is a record that a bash killed halfway left.
#pragma once

#include "trace/shared/trace_run.h"

// The thread started, every signal blocked in it: 0, or -1 (errno set).
int start_records(trace_run* run, int destination);

// The script has ended: what the ring still holds is written, the ring
// closed (bash processes that live on write no more records), and the
// thread ended.
void finish_records();
