// The plain-text report of a coverage file (cond-trace --report), sorted
// by file and line. Each site that went one way only, or was ever
// malformed, has a line of its own:
//
//   /home/me/app/deploy.sh:4:1: never false (true 6, false 0): [ -f "$conf" ] || exit 1
//   /home/me/app/deploy.sh:9:1: never true (true 0, false 6): [ "$mode" = dry-run ] && exit 0
//   /home/me/app/deploy.sh:12:4: always malformed (true 0, false 0, malformed 2): [ "$a" == b ]
//
// the place being the file, the line and the column where the test starts
// (no column for one its line does not show), then the line of the source
// as it reads now. Behind a file's own lines come its sites that went
// both ways ("/home/me/app/deploy.sh: both ways: 6:1 (true 2, false 4)"),
// and a count of the sites closes the report ("3 sites in 1 file: 1 both
// ways, 1 never false, 1 never true, 1 ever malformed").
//
// Brief, for a terminal: the files' names relative to the current
// directory where they lie under it, no counts, and each line cut to the
// terminal's width.
#pragma once

#include <stddef.h>

#include "trace/coverage/coverage.h"

struct report_form {
  int brief;
  size_t width;           // brief: the terminal's columns
  const char* directory;  // brief: the current directory, absolute
};

// The report of the folded coverage on the descriptor. 0, or -1 when a
// write failed.
int write_report(int descriptor, const coverage& c, const report_form& form);
