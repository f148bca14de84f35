// The coverage file on disk: read for the report, checked before a run, and
// merged into at a run's end, by any number of runs at once.
//
// A symbolic link at FILE is followed: its target takes the sum, and a
// link to nothing is an error that names the link's target. A folder that
// no new file can be made in is an error that names it.
//
// A merge holds an fcntl write lock on FILE itself for its whole read,
// add and write: it opens FILE (made empty when missing), waits for the
// lock, and starts over when the file it locked is no longer the one at
// the name (the merge before it replaced it meanwhile). It writes the sum
// to a new file beside FILE (FILE's name and ".XXXXXX", so on the same
// file system), with FILE's mode and, for root, its owner; flushes it to
// the disk; renames it over FILE; and only then lets the lock go. So every
// merge adds to the sum of all the merges before it, and FILE is at every
// moment either the old sum or the new one, whenever a merge is stopped.
// A failed merge leaves FILE as it was and removes its new file.
//
// Each function reports its failure itself (say.h) and answers with
// cond-trace's status: 0, 2 for a FILE that cannot be used (not a coverage
// file, not a regular file, not readable or writable), 1 for a failure on
// the way (no memory, a write that failed).
#pragma once

#include "trace/coverage/coverage.h"

// The coverage file's contents added to c.
int read_coverage_file(const char* path, coverage* c);

// Whether a run may merge into FILE: it is missing or a coverage file that
// cond-trace can read and replace.
int check_coverage_file(const char* path);

// What a merge left in FILE: its sites, those of them that are new, and
// the files that were left out because they are gone.
struct merge_summary {
  size_t sites;
  size_t fresh;
  size_t gone;
};

// The run's coverage (folded here, if it was not) added to FILE, its
// lines with the checksums of their texts as the files read now. The
// run's files' exclusion markers (exclusions.h) take the sites and hits of
// their lines out of the sum, also those that FILE held, and the files
// that are gone are left out of it. The summary, when not null, is set
// when FILE was written.
int merge_into_coverage_file(const char* path, coverage* run, merge_summary* summary = nullptr);
