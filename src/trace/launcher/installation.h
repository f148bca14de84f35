// cond-trace's installation: the tracing loadable and its start-up file,
// lib/bash/cond-trace and lib/bash/cond-trace.bash, found at ../lib/bash
// from the launcher's own file with every link resolved, in the build tree
// as installed.
#pragma once

#include <limits.h>

struct installation {
  char startup[PATH_MAX + 32];
  char loadable[PATH_MAX + 32];
};

// Ends cond-trace with status 126 and a message when either cannot be
// read, or when bash would expand the start-up file's path in BASH_ENV.
void find_installation(installation* found);
