// The tracing host inside bash: each call of the tracing loadable runs over
// the explained layers, exactly as the built-in's call runs, and then its
// record (trace_record.h) goes to the descriptor that the shell variable
// COND_TRACE_FD names, or to standard error when it is unset. A value that
// names no descriptor (the empty one among them) turns the trace off. The
// record never changes the call: a descriptor that is not open or a write
// that fails only loses the record, and errno is left as the run left it.
// The run's record of events is given back after each call, so that a
// long-lived shell keeps nothing of its largest call.
//
// The place comes from the shell's own variables: BASH_SOURCE and FUNCNAME
// (their first entries: the file and the function now executing) and
// LINENO; outside any file (bash -c) the file is $0, as in the shell's own
// messages.
extern "C" {
#include <loadables.h>
}

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "explain/events.h"
#include "explain/sections.h"
#include "invocation/in_process.h"
#include "invocation/traced_call.h"
#include "trace/coverage_call.h"
#include "trace/trace_record.h"

namespace {

const int no_trace = -1;

// The descriptor of the trace, or no_trace.
int trace_descriptor() {
  const char* value = get_string_value("COND_TRACE_FD");
  if (value == nullptr) return STDERR_FILENO;
  int descriptor = 0;
  if (*value == '\0') return no_trace;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || descriptor > 99999) return no_trace;
    descriptor = descriptor * 10 + (*p - '0');
  }
  return descriptor;
}

const char* shell_value(const char* name) {
  const char* value = get_string_value(name);
  return value != nullptr ? value : "";
}

trace_place place_of_call() {
  trace_place place = {shell_value("BASH_SOURCE"), shell_value("LINENO"), get_string_value("FUNCNAME")};
  if (*place.file == '\0') place.file = dollar_vars[0] != nullptr ? dollar_vars[0] : "bash";
  // A sourced file's top level shows as "source", the script's as "main":
  // the file already says where it is.
  if (place.function != nullptr &&
      (*place.function == '\0' || STREQ(place.function, "source") || STREQ(place.function, "main")))
    place.function = nullptr;
  return place;
}

void release_log() {
  free(run_log.events);
  run_log = {nullptr, 0, 0, 0};
}

}  // namespace

int traced_call(int argc, char** argv) {
  explanation_replaces_help = 0;  // a call answers as the built-in's
  int descriptor = trace_descriptor();
  start_log();
  int status = run_in_process(argc, argv);
  int saved_errno = errno;
  if (descriptor != no_trace) write_trace_record(descriptor, place_of_call(), argv, argc, status);
  count_call_site(status, diagnostic_of_run() != nullptr);
  release_log();
  errno = saved_errno;
  return status;
}
