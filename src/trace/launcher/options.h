// cond-trace's command line: its own options, bash's options that pass
// through to the traced bash, and what bash runs: a script with its
// arguments, COMMANDS with their name and arguments, or a script read from
// standard input.
//
//   cond-trace [OPTION...] SCRIPT [ARG...]
//   cond-trace [OPTION...] -c COMMANDS [NAME [ARG...]]
//   cond-trace [OPTION...] [-s] [ARG...]
//   cond-trace --report FILE [--format=FORMAT] [--fail-under=PERCENT]
//
// Options come before the first operand, as bash takes them; "--" ends
// them. Single letters may be grouped ("-xe", "-xc COMMANDS"); -o and -c
// take the rest of their group or the next word. bash's letters are those
// of its "set" that a traced bash can take, with -l and -r, and -O/+O with
// a shopt name: every bash that cond-trace starts reads BASH_ENV, so -p
// and -i (a privileged or interactive bash reads none) are refused.
#pragma once

#include "trace/coverage/threshold.h"

struct launch_request {
  const char* file;      // -o FILE, or null: the trace goes to standard error
  const char* commands;  // -c COMMANDS, or null
  int from_stdin;        // -s given, or neither a script nor -c
  int operands;          // index in argv of the first operand: SCRIPT, NAME or the first ARG
  // bash's options as they pass through: argv words, some shortened in
  // place to their bash letters ("-xo" becomes "-x"), and "-O"/"+O".
  const char** shell_options;
  int shell_option_count;
  unsigned only;  // call_* bits (trace_run.h) of --only, 0 for none
  const char** under;
  int under_count;
  int whole_words;
  const char* coverage;         // --coverage=FILE, or null
  int all_scripts;              // --all-scripts: the scripts no run reached count too
  const char* report;           // --report FILE, or null
  int cobertura;                // --format=cobertura: the report as Cobertura's XML
  report_threshold fail_under;  // --fail-under=PERCENT
  int help, version;            // a sole --help or --version
  // A usage error: the message, with one %s for `argument`.
  const char* error;
  const char* argument;
};

// Reads argc words of argv (entry 0 the launcher's name) into request,
// whose shell_options and under arrays must hold argc entries each.
// Returns 0, or -1 with request->error set.
int read_launch_request(int argc, char** argv, launch_request* request);
