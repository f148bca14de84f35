// What a merge takes from the sources of a run's files, each read once: the
// checksum of each line's text (line_checksum.h) and lcov's exclusion
// markers (exclusions.h). Both work on folded coverages.
#pragma once

#include "trace/coverage/coverage.h"

// Each line of the coverage without a checksum takes that of its text as
// its file reads now (none where the file has no such line). 0, or -1
// without memory.
int set_checksums(coverage* c);

// The sites and hits on the excluded lines of the files that wanted
// answers 1 for taken out. 0, or -1 without memory.
int drop_excluded(coverage* c, int (*wanted)(const char* file, void* context), void* context);

// Whether the folded coverage has entries of the file.
int has_file(const coverage& c, const char* file);
