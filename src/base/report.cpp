// The diagnostic reporter. Nothing is acquired during evaluation that a
// later run could not reuse, so the first error simply ends the run.
#include "base/report.h"

#include <string.h>
#include <unistd.h>

#include "base/arguments.h"
#include "base/output.h"
#include "base/run_end.h"
#include "base/trace.h"

// The line is entry 0, ": " and the format with its one "%s" (if any)
// replaced by the argument, written at once. A failed write changes
// nothing: the status already says that the expression was malformed.
void syntax_error(const char* format, const char* argument) {
  trace_diagnostic(format, argument);
  iovec pieces[5];
  int count = 0;
  pieces[count++] = output_piece(arg_list[0]);
  pieces[count++] = output_piece(": ");
  const char* conversion = strstr(format, "%s");
  if (conversion != nullptr) {
    pieces[count++] = output_piece(format, static_cast<size_t>(conversion - format));
    pieces[count++] = output_piece(argument);
    format = conversion + 2;
  }
  pieces[count++] = output_piece(format);
  write_pieces(STDERR_FILENO, pieces, count);
  end_run(1);
}

void missing_argument() { syntax_error("argument expected\n", nullptr); }

void memory_exhausted() { syntax_error(memory_exhausted_line, nullptr); }

void write_error() { syntax_error("write error\n", nullptr); }
