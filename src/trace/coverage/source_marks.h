// What a merge takes from the sources of a run's files, each read once,
// before the coverage file is locked: the checksum of each line's text
// (line_checksum.h) and lcov's exclusion markers (exclusions.h), kept for
// the merged coverage. Both work on folded coverages.
#pragma once

#include <stddef.h>

#include "trace/coverage/coverage.h"
#include "trace/coverage/exclusions.h"

// The markers of one file of the run.
struct marked_file {
  const char* file;
  exclusions excluded;
  int failed;  // no memory for its exclusions
};

// The run's files, sorted by name as the folded coverage is.
struct source_marks {
  marked_file* files;
  size_t count;
  size_t capacity;
};

// Each file of the run read: its lines without a checksum take that of
// their text as the file reads now (none where the file has no such line),
// and its markers are kept in *marks. 0, or -1 without memory.
int read_source_marks(coverage* run, source_marks* marks);

// The sites and hits on the excluded lines of the run's files taken out.
// 0, or -1 when there was no memory for the markers of one of them.
int drop_excluded(coverage* c, const source_marks& marks);

void release_source_marks(source_marks* marks);
