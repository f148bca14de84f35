// The counting of test sites inside one bash, for the tracing loadable:
// each call of a test adds one to its site's count of true, false or
// malformed answers, in the run's shared table of sites (shared_sites.h).
// A site is the file, the line and the command's text as the shell printed
// it; the launcher tells the tests of one line apart by that text.
//
// Only the user's files count: the file the shell names is made absolute
// (a relative name from the current directory, or where that has no such
// file, from the directory the bash started in) and freed of symbolic
// links and "..", and it counts when it lies under a path the run names
// and under none it excludes. Names that are no file ("bash -c" leaves
// none; imported functions have "environment") never count. Each name is
// looked up once a process, a relative one once for each current
// directory it is met in, and each site once in the shared table: the
// process keeps both answers (site_cache.h), which a forked child inherits
// and may go on using, since the table is the same memory in both. The
// tests of the texts that eval and bash -c run are text_sites.h's.
//
// Counting takes no descriptor and no system call once a site is known.
// It never changes the call: errno stays as it was, and what fails (no
// room left in the table, no memory) only loses that count.
#pragma once

#include "trace/shared/shared_sites.h"

// What the run asks for.
struct site_counting {
  // Lines "+PATH" (files under it count) and "-PATH" (never), each path
  // absolute and without links: the launcher resolves them once for the run.
  const char* paths;
  const char* start_directory;  // where this bash started
  site_space* space;            // the run's table as this process maps it (kept, and widened, by pointer)
};

// Counting on in this process, with a copy of the settings. 0, or -1 when
// there was no memory for them (counting then stays off).
int start_site_counting(const site_counting& settings);

// 1 while counting is on.
int site_counting_on();

// Counts one call with its outcome: the file as the shell names it, the
// line and the command's text; directory is the current directory as the
// shell names it (PWD), which tells a relative name's files apart, or
// null. 1 when it was counted, 0 when it is none of the files that count
// (or counting is off), -1 when it should have been and was lost.
int count_site(const char* source, long line, const char* command, test_outcome outcome,
               const char* directory = nullptr);

// Counting off and its memory back; the counts stay in the table.
void stop_site_counting();
