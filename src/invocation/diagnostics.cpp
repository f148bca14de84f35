// The diagnostic reporter. Nothing is acquired during evaluation, so the
// first error simply ends the process.
#include "invocation/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "eval/arguments.h"

void syntax_error(const char* format, const char* argument) {
  std::fprintf(stderr, "%s: ", arg_list[0]);
  std::fprintf(stderr, format, argument);
  std::fflush(stderr);
  std::exit(1);
}

void missing_argument() { syntax_error("argument expected\n", nullptr); }
