// What the traced bash is started with: its argument vector ("bash", bash's
// options, and what it runs) and its environment (this one, with the
// start-up file in BASH_ENV, the run in COND_TRACE_RUN and the user's own
// BASH_ENV kept in COND_TRACE_BASH_ENV).
//
// The start-up file reads COND_TRACE_BASH_ENV after the loading. A
// BASH_ENV that names a start-up file of cond-trace (a run inside a traced
// run) or cond-trace itself is none of the user's, and the one kept by the
// run outside, if any, stays.
#pragma once

#include "trace/launcher/installation.h"
#include "trace/launcher/options.h"

// bash's vector for the request, from cond-trace's argv; the list is a
// heap block, its words are argv's. Ends cond-trace without memory.
char** child_vector(int argc, char** argv, const launch_request& r);

// The traced bash's environment, with no COND_TRACE_FD, which would send
// the records elsewhere. Ends cond-trace without memory.
char** child_environment(const installation& here, const char* run_handle);

// The environment's own entries (the variables child_environment set)
// and the list given back.
void release_environment(char** env);
