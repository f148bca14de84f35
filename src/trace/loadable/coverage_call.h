// The coverage of the tracing loadable: each call's site counted with its
// outcome (trace/loadable/site_table.h) when the run counts sites
// (cond-trace --coverage), into the run's shared table of sites, for the
// files that the run's rules say count (trace_run.h). The site is the file
// from BASH_SOURCE, the line the shell is executing, and the command's text
// as the shell printed it for BASH_COMMAND.
//
// A test in the text of a trap is not counted: the shell numbers that
// text's lines from its own first, not the file's. A function the trap
// calls has its own lines, and the text of the command as the shell
// printed it while the trap runs. A test under the stream of a text that
// eval or bash -c runs is counted with that text's place (shell_texts.h).
#pragma once

#include "trace/shared/trace_run.h"

// The directory this bash started in, or null when it could not be told.
const char* shell_start_directory();

// The counting of the run's sites started in this process, as at its
// first call (once): 0, or -1 when it cannot be (no memory, or the run
// counts none).
int count_sites_for(const trace_run* run, site_space* space);

// Counts the call just made (its status, and whether it was malformed)
// into the run's sites, as this process maps them (space); source is
// BASH_SOURCE's first entry and line the line being executed. Nothing when
// the run counts none. -1 when the call should have been counted and could
// not be (count_site), else 0.
int count_call_site(const trace_run* run, site_space* space, int status, int malformed, const char* source,
                    long line);
