// The tracing host inside bash: each call of the tracing loadable runs over
// the explained layers, exactly as the built-in's call runs, and then its
// record (trace_record.h) goes to its destination (trace_output.h): the
// descriptor that the shell variable COND_TRACE_FD names, or else the
// run's, or else standard error. A COND_TRACE_FD that names no descriptor
// (the empty value among them) turns the records off. The record never
// changes the call: a write that fails or is not made only loses the
// record, and errno is left as the run left it. The run's record of events
// is given back after each call, so that a long-lived shell keeps nothing
// of its largest call.
//
// Under cond-trace, COND_TRACE_RUN names the run (trace_run.h): each call
// is counted there and its record kept or left out as the run's filters
// say, and its site counted when the run counts sites (coverage_call.h);
// without it (the loadable enabled by hand) every call has a record.
//
// The place comes from the shell's own variables: BASH_SOURCE, FUNCNAME,
// BASH_LINENO and LINENO, and from what bash knows of a function's
// definition and of the trap it is running. Outside any file (bash -c) the
// file is $0, as in the shell's own messages; so it is in a function that
// the -c text defined, which bash names "environment" as it names the
// functions it imports (these are defined at line 0).
extern "C" {
#include <loadables.h>
// bash's own, which its installed headers do not declare: the trap being
// run (its number + 1, or 0), and a trap's name ("EXIT", "SIGINT").
extern int running_trap;
char* signal_name(int);
}

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "explain/events.h"
#include "explain/sections.h"
#include "explain/text.h"
#include "invocation/in_process.h"
#include "invocation/traced_call.h"
#include "trace/coverage/site_table.h"
#include "trace/coverage_call.h"
#include "trace/trace_output.h"
#include "trace/trace_record.h"
#include "trace/trace_run.h"

namespace {

const int unset_descriptor = -2;
const int no_trace = -1;
const size_t shown_word_bytes = 200;  // longer words are shortened in a record

// COND_TRACE_FD: unset_descriptor, no_trace, or the descriptor it names.
int named_descriptor() {
  const char* value = get_string_value("COND_TRACE_FD");
  if (value == nullptr) return unset_descriptor;
  int descriptor = 0;
  if (*value == '\0') return no_trace;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || descriptor > 99999) return no_trace;
    descriptor = descriptor * 10 + (*p - '0');
  }
  return descriptor;
}

// The run this process belongs to, mapped at its first call (a subshell
// inherits its parent's), or null when the handle names none that can be
// reached now: it is looked for again at the next call.
trace_run* current_run(const char* handle) {
  static trace_run* run = nullptr;
  static char mapped[64];
  if (strlen(handle) >= sizeof mapped) return nullptr;
  if (run != nullptr && strcmp(handle, mapped) == 0) return run;
  run = attach_run(handle);
  if (run != nullptr) strcpy(mapped, handle);
  return run;
}

// The counts of calls made before the run could be reached (while every
// descriptor was taken), added to its own once it is.
run_counts pending = {0, 0, 0, 0, 0, 0};

void add_pending(trace_run* run) {
  if (run == nullptr) return;
  add_counts(run, pending);
  pending = {0, 0, 0, 0, 0, 0};
}

void count(trace_run* run, unsigned kinds, int lost) {
  count_call(&pending, kinds, static_cast<uint64_t>(lost));
  add_pending(run);
}

const char* shell_value(const char* name) {
  const char* value = get_string_value(name);
  return value != nullptr ? value : "";
}

// Entry i of the shell's array variable, or null.
const char* array_entry(const char* name, long i) {
  SHELL_VAR* variable = find_variable(name);
  if (variable == nullptr || !array_p(variable)) return nullptr;
  return array_reference(array_cell(variable), i);
}

const char* script_name() { return dollar_vars[0] != nullptr ? dollar_vars[0] : "bash"; }

// A frame's function as the place names it: null at a file's top level,
// which shows as "main" (the script) or "source" (a sourced file).
const char* frame_function(const char* name) {
  if (name == nullptr || *name == '\0' || STREQ(name, "main") || STREQ(name, "source")) return nullptr;
  return name;
}

// The line a function's definition starts at, or -1 when there is none.
long definition_line(const char* function) {
  FUNCTION_DEF* definition = function != nullptr ? find_function_def(function) : nullptr;
  return definition != nullptr ? definition->line : -1;
}

// The file of a frame: $0 outside any file and in a function the -c text
// defined.
const char* frame_file(const char* file, const char* function) {
  if (file == nullptr || *file == '\0') return script_name();
  if (STREQ(file, "environment") && definition_line(function) > 0) return script_name();
  return file;
}

// The trap being run, or null. A trap's text is not a function of its
// own: it runs in the frame of the function it interrupted (the one that
// "set -e" or "exit" ended, for EXIT), with lines that count from its own
// first. A frame is taken to be that text when its line lies before its
// function's definition.
const char* running_trap_name() { return running_trap > 0 ? signal_name(running_trap - 1) : nullptr; }

int in_trap_text(const char* function, const char* line) {
  if (function == nullptr) return 1;
  long defined = definition_line(function);
  return defined < 0 || strtol(line != nullptr ? line : "0", nullptr, 10) < defined;
}

trace_place place_of_call() {
  trace_place place = {};
  const char* function = frame_function(get_string_value("FUNCNAME"));
  place.line = shell_value("LINENO");
  place.file = frame_file(get_string_value("BASH_SOURCE"), function);
  const char* trap = running_trap_name();
  if (trap != nullptr && in_trap_text(function, place.line)) {
    place.trap = trap;
    return place;
  }
  place.function = function;
  if (function == nullptr) return place;
  const char* caller = frame_function(array_entry("FUNCNAME", 1));
  place.caller_line = array_entry("BASH_LINENO", 0);
  if (trap != nullptr && in_trap_text(caller, place.caller_line)) {
    place.from_trap = trap;
    return place;
  }
  place.caller_file = frame_file(array_entry("BASH_SOURCE", 1), caller);
  return place;
}

// Whether the file is one of the run's --under paths or lies below one,
// both with every link resolved, the file found as its coverage finds it.
int lies_under(const trace_run* run, const char* file) {
  char* resolved = source_file_path(file, shell_start_directory());
  if (resolved == nullptr) return 0;
  int under = 0;
  for (const char* path = run_string(run, run->under); *path != '\0' && !under; path += strlen(path) + 1) {
    size_t n = strlen(path);
    under =
        strncmp(resolved, path, n) == 0 && (resolved[n] == '\0' || resolved[n] == '/' || path[n - 1] == '/');
  }
  free(resolved);
  return under;
}

// The answer for the file, kept while its name and the shell's current
// directory (PWD, which cd keeps) stay those of the last call: a loop asks
// the same again and again, and resolving a path takes a system call for
// each of its components, more than the rest of a call costs.
int is_under(const trace_run* run, const char* file) {
  if (run == nullptr || run->under_count == 0) return 1;
  static const trace_run* asked_run = nullptr;
  static char asked_file[PATH_MAX];
  static char asked_directory[PATH_MAX];
  static int answer = 0;
  const char* directory = file[0] == '/' ? "" : shell_value("PWD");
  if (run == asked_run && strcmp(file, asked_file) == 0 && strcmp(directory, asked_directory) == 0)
    return answer;
  answer = lies_under(run, file);
  asked_run = nullptr;
  if (strlen(file) < sizeof asked_file && strlen(directory) < sizeof asked_directory) {
    strcpy(asked_file, file);
    strcpy(asked_directory, directory);
    asked_run = run;
  }
  return answer;
}

void release_log() {
  free(run_log.events);
  run_log = {nullptr, 0, 0, 0};
}

// The record of the call, where it goes; -1 when it was lost.
int write_record(const trace_run* run, int named, const trace_place& place, char** argv, int argc,
                 int status) {
  int descriptor = take_output(run, named);
  if (descriptor < 0) return -1;
  text_shorten_words(run != nullptr && (run->flags & whole_words) != 0 ? 0 : shown_word_bytes);
  int written = write_trace_record(descriptor, output_may_write, place, argv, argc, status);
  give_back_output(descriptor);
  return written;
}

}  // namespace

int traced_call(int argc, char** argv) {
  explanation_replaces_help = 0;  // a call answers as the built-in's
  start_log();
  int status = run_in_process(argc, argv);
  int saved_errno = errno;
  const char* handle = get_string_value("COND_TRACE_RUN");
  trace_run* run = handle != nullptr ? current_run(handle) : nullptr;
  trace_place place = place_of_call();
  if (is_under(run, place.file)) {
    // Without a run there is nothing to count and no kind to keep.
    unsigned kinds = handle != nullptr ? kinds_of_call(argv, argc, status) : 0;
    int named = named_descriptor();
    int kept = run == nullptr || run->only == 0 || (kinds & run->only) != 0;
    int lost = 0;
    // A run that counts sites without -o takes no records where its own go.
    if (run != nullptr && (run->flags & no_records) != 0 && named < 0) kept = 0;
    // A run that cannot be reached yet has a destination that cannot
    // either: the record is lost, never sent to standard error instead.
    if (named != no_trace && kept)
      lost = (handle != nullptr && run == nullptr && named < 0) ||
             write_record(run, named, place, argv, argc, status) != 0;
    if (handle != nullptr) count(run, kinds, lost);
  }
  if (place.trap == nullptr && count_call_site(run, status, diagnostic_of_run() != nullptr) < 0) {
    ++pending.uncounted;
    add_pending(run);
  }
  release_log();
  errno = saved_errno;
  return status;
}
