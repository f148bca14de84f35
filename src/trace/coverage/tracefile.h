// The coverage file's format: lcov's tracefile, as lcov and genhtml read
// it. Each source file is one record:
//
//   TN:
//   SF:<absolute path>
//   BRDA:<line>,<block>,<branch>,<taken>   for each site, branches 0 and 1
//   #malformed:<line>,<block>,<count>      behind a site that was malformed
//   BRF:<branches>
//   BRH:<branches taken at least once>
//   DA:<line>,<hits>,<checksum>            one for each line with a site
//   LF:<lines>
//   LH:<lines hit>
//   end_of_record
//
// A site is a block: branch 0 counts the test's true answers, 1 its false
// ones, and "-" for both says that it never ran. A malformed answer
// decided nothing, so it is no branch: its count stands on a line of its
// own, which lcov and genhtml read as a comment, and a site that was only
// ever malformed shows both branches at 0. A line's hits are the most
// calls any one of its sites got, and its checksum is that of its text
// when the counts were taken (line_checksum.h), or "mixed" when they were
// taken from two texts.
//
// The reader takes what lcov itself writes into such a file when it merges
// two of them (lcov -a): test names (TN), empty function summaries (FNF:0,
// FNH:0), checksums, "-" for a branch of a block that never ran, comments
// (#), blank lines and line ends of "\r\n"; and cond-trace's earlier form,
// with the malformed counts as branch 2. The summaries are checked for
// their form and computed afresh on writing.
#pragma once

#include "trace/coverage/coverage.h"

// Where bytes stop being a tracefile of cond-trace's.
struct tracefile_fault {
  uint64_t line;       // the line of the file, from 1
  const char* reason;  // what is wrong there
};

enum tracefile_result { tracefile_read = 0, tracefile_not = -1, tracefile_no_memory = -2 };

// Adds the n bytes' records to c. *functions is set when they hold
// function data (FN, FNDA, FNL, FNA: another tool's), which the coverage
// does not keep.
tracefile_result read_tracefile(coverage* c, const char* bytes, size_t n, tracefile_fault* fault,
                                int* functions);

// Writes the folded coverage to the descriptor (the malformed counts of
// branch 2 on their own lines). 0, or -1 when a write failed.
int write_tracefile(int descriptor, const coverage& c);
