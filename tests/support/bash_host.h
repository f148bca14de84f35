// The end-to-end runs hosted by bash. With COND_TEST_HOST=bash in the test
// process's environment, run_cond hands every run of the built binary to
// run_cond_in_bash: the same vector goes through the loadable built-in in a
// real bash (Debian's /bin/bash) started as a child with the run's
// descriptors, environment and child step, and what it answers is compared
// by the same tables. CTest registers each end-to-end suite a second time
// with that variable set.
//
// A run the built-in cannot express (entry 0 other than "cond" or "[", no
// entry 0 at all, an environment of more variables than bash imports in
// good time, a child step under which bash itself cannot start, such as a
// data limit below bash's own needs or a vector that no longer fits once
// bash's own words are added) is run by the binary instead, and the test
// is marked skipped with the reason; an assertion that fails still fails
// it.
#pragma once

#include <string>
#include <vector>

#include "run.h"

// The loadable the runs load is the built-in, or the tracing loadable
// (cond-trace) with COND_TEST_HOST=trace (the end-to-end runs, hosted as
// with COND_TEST_HOST=bash) or COND_TEST_LOADABLE=trace (the built-in's own
// suites): CTest registers them once more so, since its calls must answer
// exactly as the built-in's. Its trace then goes to a descriptor that is not open
// (trace_off_descriptor), so that each call makes its whole record and
// the run's own output is all there is to compare.
bool bash_loadable_traces();
extern const char trace_off_descriptor[];

// True when COND_TEST_HOST=bash (or trace) is set and the run is one of the built
// binary (no other program named).
bool bash_hosts_run(const run_options& options);

// Path of the loadable as the runs load it (the built-in's shared object
// or the tracing loadable), one that every
// user reaches (for runs under dropped ids): the built one, or a copy.
std::string bash_builtin_path();

// The run through "enable -f BUILTIN NAME; NAME words..." in a bash started
// with -p (so that differing real and effective ids stay as they are).
run_result run_cond_in_bash(const std::vector<std::string>& args, const run_options& options = {});

// Runs a script in a bash started as the hosted runs start it:
// /bin/bash --noprofile --norc -p -c SCRIPT BUILTIN ARGS..., so that "$0" is
// the shared object and "$@" the given words. The options' argv0 and
// program are replaced; everything else applies as to run_cond.
run_result run_bash_script(const std::string& script, const std::vector<std::string>& args = {},
                           run_options options = {});

// The binary's own run, whatever the host (run.cpp).
run_result run_cond_binary(const std::vector<std::string>& args, const run_options& options);
