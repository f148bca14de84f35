// Where the records go: FILE (-o), appended to, or else a copy of
// cond-trace's standard error, held by the launcher alone, close-on-exec
// (the records' thread writes to it, launcher/records.h, and so does the
// closing line). When it is also the script's standard output or error,
// the run keeps the two in order (wait_written, trace_run.h), and a shared
// regular file is appended to from both sides (shared_file).
#pragma once

#include <stdint.h>
#include <sys/stat.h>

struct destination {
  int fd;                 // held here, close-on-exec
  uint32_t flags;         // shared_file, wait_written (trace_run.h)
  int standard_flags[3];  // standard output's and error's status flags before O_APPEND was set, or -1
  struct stat record;
};

// Opens FILE, or without it a copy of standard error; when that is closed
// and only the closing line would go there (records_off: --coverage
// without -o), /dev/null. Ends cond-trace with a message when there is
// none.
void open_destination(const char* file, int records_off, destination* d);

// Whether the path names the destination's file.
int goes_to(const destination& d, const char* path);

// Standard output's and error's status flags as they were before.
void restore_standard_flags(const destination& d);
