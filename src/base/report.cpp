// The diagnostic reporter. Nothing is acquired during evaluation that a
// later run could not reuse, so the first error simply ends the run.
#include "base/report.h"

#include <stdio.h>

#include "base/arguments.h"
#include "base/run_end.h"

void syntax_error(const char* format, const char* argument) {
  fprintf(stderr, "%s: ", arg_list[0]);
  fprintf(stderr, format, argument);
  fflush(stderr);
  end_run(1);
}

void missing_argument() { syntax_error("argument expected\n", nullptr); }

void memory_exhausted() { syntax_error("memory exhausted\n", nullptr); }
