// A coverage file as Cobertura's XML (cond-trace --report FILE
// --format=cobertura), which GitLab, Jenkins and Azure DevOps show beside
// the code: a package for each folder, a class for each file with its
// line-rate and branch-rate, and a line for each line with a site, whose
// condition-coverage counts the site's branches that were taken, two for
// each site (true and false; a malformed answer took neither):
//
//   <line number="4" hits="6" branch="true" condition-coverage="50% (1/2)"/>
//
// Files are named relative to the one source, the current directory,
// where they lie under it, and by their absolute paths elsewhere. Sites
// and lines that lcov's exclusion markers leave out (exclusions.h) are
// left out here too. Names are written as valid UTF-8: a byte that is no
// part of a character, or a control character, becomes U+FFFD.
#pragma once

#include <stdint.h>

#include "trace/coverage/coverage.h"

struct cobertura_form {
  const char* directory;  // the current directory, absolute (null: none)
  uint64_t timestamp;     // in milliseconds since the epoch
  const char* version;    // of cond-trace
};

// The folded coverage as Cobertura's XML on the descriptor. 0, or -1 when
// a write failed (or no memory).
int write_cobertura(int descriptor, const coverage& c, const cobertura_form& form);
