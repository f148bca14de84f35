// The plain-text report of a coverage file (cond-trace --report), sorted
// by file and line. Each site that did not go both ways, or was ever
// malformed, has a line of its own:
//
//   /home/me/app/deploy.sh:4:1: never false (true 6, false 0): [ -f "$conf" ] || exit 1
//   /home/me/app/deploy.sh:9:1: never true (true 0, false 6): [ "$mode" = dry-run ] && exit 0
//   /home/me/app/deploy.sh:12:4: always malformed (true 0, false 0, malformed 2): [ "$a" == b ]
//   /home/me/app/deploy.sh:20:3: never ran: [ -d "$backup" ] || mkdir "$backup"
//
// the place being the file, the line and the column where the test starts
// (no column for one its line does not show), then the line of the source
// as it reads now. Behind a file's own lines come its sites that went
// both ways ("/home/me/app/deploy.sh: both ways: 6:1 (true 2, false 4)"),
// and a count of the sites closes the report ("4 sites in 1 file: 1 both
// ways, 1 never false, 1 never true, 1 never ran, 1 ever malformed"). With
// a threshold, the count says whether the share of sites that went both
// ways reaches it ("; 25.0% went both ways, below --fail-under=80").
//
// Sites on lines that lcov's exclusion markers leave out (exclusions.h)
// are neither shown nor counted. A file whose lines have changed since
// their counts were taken (their checksums, line_checksum.h) is said so on
// standard error.
//
// Brief, for a terminal: the files' names relative to the current
// directory where they lie under it, no counts, each line cut to the
// terminal's width, and the count of the sites broken into lines that fit
// it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/coverage/coverage.h"
#include "trace/coverage/threshold.h"

struct report_form {
  int brief;
  size_t width;           // brief: the terminal's columns
  const char* directory;  // brief: the current directory, absolute
  report_threshold threshold;
};

// The sites that the report counts (those that no exclusion marker leaves
// out) and those of them that went both ways.
void count_report_sites(const coverage& c, uint64_t* sites, uint64_t* both);

// The report of the folded coverage on the descriptor. 0, or -1 when a
// write failed; *below is set (when not null) to whether the threshold was
// given and not reached.
int write_report(int descriptor, const coverage& c, const report_form& form, int* below = nullptr);
