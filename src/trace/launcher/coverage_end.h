// cond-trace's coverage, the launcher's side: --coverage=FILE before and
// after the run, and --report FILE.
//
// Before the run, FILE is checked (it must be missing or a coverage file
// that can be replaced, trace/coverage/coverage_file.h), and the run is
// given the rules of the files that count: those at or under the --under
// paths, or else under the current directory, all with their links
// resolved, and never cond-trace's own start-up file. After the run,
// whatever way the script ended, the sites that the run's bash processes
// counted in its shared table are added to FILE with the sites of its
// files that never ran (found by bash's parser, finder_run.h; with
// --all-scripts those of the scripts under those paths that no run reached
// too).
#pragma once

#include "trace/coverage/threshold.h"
#include "trace/launcher/installation.h"
#include "trace/shared/trace_run.h"

struct coverage_setup {
  char* paths;   // "+PATH\n" for each path that counts, "-PATH\n" for each that never does
  char** roots;  // the paths that count, each a heap block
  int root_count;
  int all_scripts;  // the scripts under them that no run reached count too
  char* startup;    // the start-up file, beside the loadable
  char* loadable;   // the tracing loadable, whose finder the launcher's bash runs
};

// Ends cond-trace with status 2 and a message when FILE cannot be used, 1
// when the current directory cannot be found.
void prepare_coverage(const char* file, const char* const* under, int under_count,
                      const installation& installed, int all_scripts, coverage_setup* setup);

// The run's sites (its block in the memory file of the descriptor) added
// to FILE: 0, or 1 or 2 when FILE could not take them (with a message).
int finish_coverage(const char* file, trace_run* run, int descriptor, coverage_setup* setup);

// The closing line's part of the coverage, after finish_coverage: that FILE
// was updated, with its sites and how many of them are new, and the files
// left out because they are gone ("; cov.info updated: 40 sites, 5 new;
// 2 gone files left out"), or that it was not; empty before.
const char* coverage_closing();

// The setup given back, FILE left alone: the run never started.
void abandon_coverage(coverage_setup* setup);

// The report of FILE on standard output, brief when that is a terminal,
// or as Cobertura's XML (cobertura.h), with the threshold of
// --fail-under: cond-trace's status (1 below the threshold).
int report_coverage(const char* file, int cobertura, const report_threshold& threshold);
