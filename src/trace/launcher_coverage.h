// cond-trace's coverage, the launcher's side: --coverage=FILE before and
// after the run, and --report FILE.
//
// Before the run, FILE is checked (it must be missing or a coverage file
// that can be replaced, trace/coverage/coverage_file.h) and the run's
// directory for site files is made, under TMPDIR (an absolute one) or
// /tmp, with mode 0700, as cond-trace-sites.XXXXXX, which the launcher
// holds locked (flock) until the end; those of the user's runs that no
// launcher holds (it was killed before it could remove them) are removed
// there first; the run names it with the rules of the files that
// count: those at or under the --under paths, or else under the current
// directory, all with their links resolved, and never cond-trace's own
// start-up file. After the run, whatever way the script ended, its site
// files are added to FILE and the directory is removed.
#pragma once

// The name that the coverage's messages start with, as cond-trace was run.
void name_coverage_messages(const char* name);

struct coverage_setup {
  char* directory;  // the run's, for the site files
  int lock;         // its descriptor, locked, close-on-exec
  char* paths;      // "+PATH\n" for each path that counts, "-PATH\n" for each that never does
};

// Exits with status 2 and a message when FILE cannot be used, 1 when the
// directory cannot be made.
void prepare_coverage(const char* file, const char* const* under, int under_count, const char* startup,
                      coverage_setup* setup);

// The run's sites added to FILE, the directory removed: 0, or 1 or 2 when
// FILE could not take them (with a message).
int finish_coverage(const char* file, coverage_setup* setup);

// The directory removed, FILE left alone: the run never started.
void abandon_coverage(coverage_setup* setup);

// The report of FILE on standard output, brief when that is a terminal:
// cond-trace's status.
int report_coverage(const char* file);
