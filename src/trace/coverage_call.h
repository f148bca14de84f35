// The coverage of the tracing loadable: each call's site counted with its
// outcome (trace/coverage/site_table.h), when the run asks for it. The
// run asks through two exported variables, read at the process's first
// call:
//   COND_TRACE_COVERAGE_DIR    the run's directory, where each bash that
//                              counts leaves its site file
//   COND_TRACE_COVERAGE_PATHS  which files count: lines "+PATH" and
//                              "-PATH" (trace/coverage/site_table.h)
// The site is the file from BASH_SOURCE, the line the shell is executing
// and the command's text as the shell printed it for BASH_COMMAND.
#pragma once

// Counts the call just made: its status, and whether it was malformed.
void count_call_site(int status, int malformed);

// 1 when this process counts sites.
int counting_sites();
