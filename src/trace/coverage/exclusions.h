// lcov's exclusion markers in a source: which of its lines a coverage
// leaves out. A marker is its word anywhere on a line (in a shell script,
// a comment's):
//
//   LCOV_EXCL_LINE                      the line, its sites and its hits
//   LCOV_EXCL_BR_LINE                   the line's sites (its hits stay)
//   LCOV_EXCL_START ... LCOV_EXCL_STOP  the lines from the start's line up
//                                       to the one before the stop's
//   LCOV_EXCL_BR_START ... LCOV_EXCL_BR_STOP   their sites
//
// A range that is not stopped goes on to the last line, as in lcov.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/coverage/source_lines.h"

enum : unsigned char { excluded_sites = 1, excluded_hits = 2 };

struct exclusions {
  unsigned char* marks;  // for each line from 1, excluded_* bits; null when none is excluded
  size_t count;
};

// The source's exclusions. 0, or -1 without memory (then none).
int find_exclusions(const source_lines& source, exclusions* e);

// The excluded_* bits of line n (from 1).
unsigned excluded(const exclusions& e, uint64_t n);

void release_exclusions(exclusions* e);
