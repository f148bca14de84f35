// cond-trace's end: every way it ends goes through end_launch, which
// closes what the run has reached, in order: the records' thread finishes
// writing what the ring holds, the run's sites are added to the coverage
// file once the script ran (or the coverage's setup is given back when it
// never did), the closing line goes to the destination, standard output's
// and error's flags are set back, and cond-trace ends with the status, or
// dies by the signal that killed the script.
//
// main fills in `launch` as each part starts; nothing else in cond-trace
// calls exit (a forked child whose exec failed leaves by _exit).
#pragma once

#include "trace/launcher/coverage_end.h"
#include "trace/launcher/destination.h"
#include "trace/shared/trace_run.h"

struct launch_parts {
  const destination* d;       // opened: the closing line's place, the flags to set back
  const char* coverage_file;  // --coverage=FILE, with its setup once that is made
  coverage_setup* setup;      // merged into FILE once the script ran, else given back
  trace_run* run;             // the run, with its descriptor
  int run_fd;
  int records;     // the records' thread runs
  int script_ran;  // the merge and the closing line are due
};
extern launch_parts launch;

// The name cond-trace was run under (its messages start with it).
void name_launcher(const char* argv0);
const char* launcher_name();

// The end, with the exit status, or by the signal when it is not 0 (with
// the status should the signal not kill).
[[noreturn]] void end_launch(int status, int signal = 0);

// "cond-trace: MESSAGE" (its one %s the argument) and the line that
// points to --help: status 2.
[[noreturn]] void end_with_usage_error(const char* message, const char* argument);
// "cond-trace: WHAT 'NAME': REASON" and the status.
[[noreturn]] void end_with_failure(int status, const char* what, const char* name, int error);
// "cond-trace: memory exhausted" (say_no_memory), and status 1.
[[noreturn]] void end_without_memory();
