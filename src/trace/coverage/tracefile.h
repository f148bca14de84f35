// The coverage file's format: lcov's tracefile, as lcov and genhtml read
// it. Each source file is one record:
//
//   TN:
//   SF:<absolute path>
//   BRDA:<line>,<block>,<branch>,<taken>   for each site, branches 0 and 1
//   #malformed:<line>,<block>,<count>      behind a site that was malformed
//   #text:<line>,<block>,<text>            behind a site its line does not show
//   BRF:<branches>
//   BRH:<branches taken at least once>
//   DA:<line>,<hits>                       one for each line with a site
//   #checksum:<line>,<checksum>            behind it: of its text at the counting
//   LF:<lines>
//   LH:<lines hit>
//   end_of_record
//
// A site is a block: branch 0 counts the test's true answers, 1 its false
// ones, and "-" for both says that it never ran. A malformed answer
// decided nothing, so it is no branch: its count stands on a line of its
// own, which lcov and genhtml read as a comment, and a site that was only
// ever malformed shows both branches at 0. A line's hits are the most true
// and false answers any one of its sites got, so that no line is hit
// without a branch taken (lcov 2 refuses such a line). Its checksum, that
// of its text when the counts were taken (line_checksum.h), or "mixed"
// when they were taken from two texts, is a comment too: genhtml, which
// checks a DA line's checksum against the source, would refuse to draw a
// source edited since. A site whose block is no column (an unplaced one,
// site_column.h) has its test's text behind it, a backslash, a line end,
// a tab and every other control byte escaped (\\, \n, \r, \t, \xHH).
//
// The reader takes what lcov itself writes into such a file when it merges
// two of them (lcov -a): test names (TN), empty function summaries (FNF:0,
// FNH:0), checksums on DA lines, "-" for a branch of a block that never
// ran, comments (#), blank lines and line ends of "\r\n"; and cond-trace's
// earlier forms, with the malformed counts as branch 2 and the checksums
// on the DA lines. The summaries are checked for their form and computed
// afresh on writing.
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
