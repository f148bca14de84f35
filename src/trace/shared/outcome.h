// The three ways a test goes: true, false, or malformed (a diagnostic and
// no answer). One name for each wherever the trace speaks of them: a
// site's counts in the run's shared table (shared_sites.h), the branches of
// a site in a coverage (branch 0, 1 and 2 of its block, coverage.h), a
// traced call's kinds (trace_run.h) and the outcome that the loadable
// counts. May use nothing.
#pragma once

#include <stdint.h>

enum test_outcome : uint32_t { outcome_true, outcome_false, outcome_malformed, outcome_kinds };

// A count for each outcome, in the order above.
using outcome_counts = uint64_t[outcome_kinds];
