// The sites that the bash processes of one run counted, read from the site
// files in the run's directory (site_file.h) and added to a coverage: each
// site's counts added up over the processes, placed on its line
// (site_column.h) as the source file reads now, as the branches of its
// block; each line's hits the most calls one of its sites got. A file in
// the directory that is not a site file, or the part of one behind its
// committed length or behind a record that does not read, adds nothing.
#pragma once

#include "trace/coverage/coverage.h"

struct run_site {
  const char* file;
  uint64_t line;
  const char* text;
  uint64_t counts[3];  // true, false, malformed
};

// The sites of a run's files, gathered before they are placed; their
// strings are kept by the coverage they go to.
struct run_sites {
  run_site* sites;
  size_t count;
  size_t capacity;
};

// Gathers the sites of the n bytes of one site file. 0, or -1 without memory.
int gather_site_file(run_sites* r, coverage* c, const char* bytes, size_t n);

// The gathered sites become the coverage's branches and lines; the
// gathering is released. 0, or -1 without memory.
int place_run_sites(coverage* c, run_sites* r);

void release_run_sites(run_sites* r);

// Gathers every site file of the directory and places the sites. 0, or -1
// with errno set (the directory cannot be read, or no memory).
int add_run_sites(coverage* c, const char* directory);

// The directory's site files and then the directory removed; anything
// else in it stays, and the directory with it.
void remove_run_directory(const char* directory);
