// The tracing host inside bash: each call of the tracing loadable runs over
// the explained layers, exactly as the built-in's call runs, and then its
// record (trace_record.h) goes where it goes: into the run's ring
// (record_ring.h), from which the launcher writes it; or, when the script
// names a descriptor in the shell variable COND_TRACE_FD, or when there is
// no run (the loadable enabled by hand), written to that descriptor or to
// standard error by this bash (loadable/record_output.h). A COND_TRACE_FD that names
// no descriptor (the empty value among them) turns the records off. The
// record never changes the call: a record that cannot go only loses the
// record, and errno is left as the run left it. The run's record of events
// is given back after each call, so that a long-lived shell keeps nothing
// of its largest call.
//
// Under cond-trace, the environment's COND_TRACE_RUN names the run
// (trace_run.h), which the loadable maps as it is loaded, before the
// script's first line, while a descriptor is surely free: each call is
// counted there and its record kept or left out as the run's filters say,
// and its site counted when the run counts sites (coverage_call.h). A bash
// that cannot reach the run then tries again at each call; the calls made
// meanwhile are counted as not traced once it can. Without a run every
// call has a record.
//
// A call takes from the shell what it needs, once: the file and the trap
// for the counting, the whole place only when a record will be written.
// The place comes from the shell's own variables: BASH_SOURCE, FUNCNAME,
// BASH_LINENO and the line being executed, and from what bash knows of a
// function's definition and of the trap it is running. Outside any file
// (bash -c) the file is $0, as in the shell's own messages; so it is in a
// function that the -c text defined, which bash names "environment" as it
// names the functions it imports (these are defined at line 0).
extern "C" {
#include <loadables.h>
// bash's own, which its installed headers do not declare: the trap being
// run (its number + 1, or 0), a trap's name ("EXIT", "SIGINT"), and the
// line being executed, which LINENO would give as a new string.
extern int running_trap;
char* signal_name(int);
extern int executing_line_number(void);
}

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/cold_data.h"
#include "base/decimal.h"
#include "base/text.h"
#include "explain/events.h"
#include "explain/sections.h"
#include "invocation/in_process.h"
#include "invocation/traced_call.h"
#include "trace/loadable/coverage_call.h"
#include "trace/loadable/record_memo.h"
#include "trace/loadable/record_output.h"
#include "trace/loadable/shell_arrays.h"
#include "trace/loadable/shell_texts.h"
#include "trace/loadable/site_table.h"
#include "trace/loadable/trace_record.h"
#include "trace/shared/record_ring.h"
#include "trace/shared/source_paths.h"
#include "trace/shared/trace_run.h"

namespace {

const int unset_descriptor = -2;
const int no_trace = -1;
const size_t shown_word_bytes = 200;  // longer words are shortened in a record

// COND_TRACE_FD: unset_descriptor, no_trace, or the descriptor it names.
int named_descriptor() {
  const char* value = get_string_value("COND_TRACE_FD");
  if (value == nullptr) return unset_descriptor;
  uint64_t descriptor = 0;
  if (!whole_decimal(value, 999999, &descriptor)) return no_trace;
  return static_cast<int>(descriptor);
}

// The run this process belongs to, as the environment named it when the
// loadable was loaded; a forked subshell has its parent's mappings.
struct joined_run {
  char handle[64];
  int named;  // the environment named a run
  trace_run* run;
  site_space space;
};
joined_run joined = {};

// The run, mapped at the loading or at the first call that can; null
// before it can be reached (or with none).
// A run that counts sites has the places of forks noted from then on, for
// the texts of -c (shell_texts.h).
trace_run* the_run() {
  if (joined.named && joined.run == nullptr) {
    joined.run = attach_run(joined.handle, &joined.space);
    if (joined.run != nullptr) watch_texts(joined.run, &joined.space);
  }
  return joined.run;
}

// Set once bash has deleted one of the loadable's built-ins (enable -d),
// before it may unload the loadable.
int unloading = 0;

// When bash unloads the loadable, the run's mappings, the counting's
// memory, the texts' watch and the record of events go back, and a
// loadable loaded again maps the run anew. At an exit (every subshell's
// too) the process gives them back as it ends: no system call, and no page
// touched, for them.
[[gnu::destructor]] void release_at_unload() {
  if (!unloading) return;
  stop_watching_texts();
  stop_site_counting();
  release_log_block();
  if (joined.run != nullptr) unmap_run(joined.run, &joined.space);
  joined = {};
}

[[gnu::constructor]] void attach_at_load() {
  const char* handle = getenv("COND_TRACE_RUN");
  if (handle == nullptr || strlen(handle) >= sizeof joined.handle) return;
  strcpy(joined.handle, handle);
  joined.named = 1;
  int saved_errno = errno;
  the_run();
  errno = saved_errno;
}

// The counts of calls made before the run could be reached, added to its
// own once it is.
run_counts pending = {};
int any_pending = 0;

void add_pending(trace_run* run) {
  if (run == nullptr || !any_pending) return;
  add_run_counts(run, pending);
  pending = {};
  any_pending = 0;
}

const char* shell_value(const char* name) {
  const char* value = get_string_value(name);
  return value != nullptr ? value : "";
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

// A trap's text is not a function of its own: it runs in the frame of the
// function it interrupted (the one that "set -e" or "exit" ended, for
// EXIT), with lines that count from its own first. A frame is taken to be
// that text when its line lies before its function's definition.
const char* running_trap_name() { return running_trap > 0 ? signal_name(running_trap - 1) : nullptr; }

int in_trap_text(const char* function, long line) {
  if (function == nullptr) return 1;
  long defined = definition_line(function);
  return defined < 0 || line < defined;
}

// What a call knows of its frame before it knows whether it writes a
// record: the file as the shell names it, the line, and the trap whose
// own text it is in. The function is looked up only where that needs it.
struct call_frame {
  SHELL_VAR* sources;  // BASH_SOURCE
  const char* source;  // its entry 0, or null
  long line;
  int looked_up;         // the function has been looked up
  SHELL_VAR* functions;  // FUNCNAME
  const char* function;
  const char* trap;  // the running trap, when the test is in its own text
  const char* trap_running;
};

// Outside every function (the shell's variable context 0) there is no
// function to look up.
const char* frame_function_of(call_frame* frame) {
  if (!frame->looked_up && variable_context > 0) {
    frame->functions = find_variable("FUNCNAME");
    frame->function = frame_function(array_entry(frame->functions, 0));
  }
  frame->looked_up = 1;
  return frame->function;
}

call_frame frame_of_call() {
  call_frame frame = {};
  frame.sources = find_variable("BASH_SOURCE");
  frame.source = array_entry(frame.sources, 0);
  frame.line = executing_line_number();
  frame.trap_running = running_trap_name();
  if (frame.trap_running != nullptr && in_trap_text(frame_function_of(&frame), frame.line))
    frame.trap = frame.trap_running;
  return frame;
}

// The file the place shows: frame_file, which needs the function only for
// "environment".
const char* shown_file(call_frame* frame) {
  if (frame->source != nullptr && STREQ(frame->source, "environment"))
    return frame_file(frame->source, frame_function_of(frame));
  return frame_file(frame->source, nullptr);
}

// The whole place, for a record.
trace_place place_of_call(call_frame* frame, char* line) {
  trace_place place = {};
  char room[decimal_room];
  strcpy(line, decimal_text(static_cast<unsigned long>(frame->line < 0 ? 0 : frame->line), room));
  place.line = line;
  place.file = shown_file(frame);
  if (frame->trap != nullptr) {
    place.trap = frame->trap;
    return place;
  }
  const char* function = frame_function_of(frame);
  place.function = function;
  if (function == nullptr) return place;
  const char* caller = frame_function(array_entry(frame->functions, 1));
  place.caller_line = array_entry(find_variable("BASH_LINENO"), 0);
  if (frame->trap_running != nullptr &&
      in_trap_text(caller, strtol(place.caller_line != nullptr ? place.caller_line : "0", nullptr, 10))) {
    place.from_trap = frame->trap_running;
    return place;
  }
  place.caller_file = frame_file(array_entry(frame->sources, 1), caller);
  return place;
}

// Whether the file is one of the run's --under paths or lies below one,
// both with every link resolved, the file found as its coverage finds it.
int lies_under(const trace_run* run, const char* file) {
  char* resolved = source_file_path(file, shell_start_directory());
  if (resolved == nullptr) return 0;
  int under = 0;
  for (const char* folder = run_string(run, run->under); *folder != '\0' && !under;
       folder += strlen(folder) + 1)
    under = path_under(resolved, folder, strlen(folder));
  free(resolved);
  return under;
}

// The answer for the file, kept while its name and the shell's current
// directory (PWD, which cd keeps) stay those of the last call: a loop asks
// the same again and again, and resolving a path takes a system call for
// each of its components, more than the rest of a call costs.
int is_under(const trace_run* run, call_frame* frame) {
  if (run == nullptr || run->under_count == 0) return 1;
  static const trace_run* asked_run = nullptr;
  COND_COLD_DATA static char asked_file[PATH_MAX];
  COND_COLD_DATA static char asked_directory[PATH_MAX];
  static int answer = 0;
  const char* file = shown_file(frame);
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

// The run's record of events: its first block, which is static, stays for
// the next call; a larger one goes back.
void release_log() {
  if (run_log.capacity > first_log_block) release_log_block();
}

ring_writer writer;

int into_ring(const char* bytes, size_t n) {
  add_to_record(bytes, n);
  return ring_put(&writer, bytes, n);
}

// Whether a record into the run's destination would take the script's
// room: a regular file that is also its output, under a file-size limit.
int takes_the_scripts_room(const trace_run* run) {
  if ((run->flags & shared_file) == 0) return 0;
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// What a record needs, and where it goes.
struct record_call {
  char** argv;
  int argc;
  int status;
  const call_facts* facts;
};

// The record through the run's ring, the last one's again where this call
// makes the same (record_memo.h): 0, or -1 when it was lost.
int record_into_run(trace_run* run, const trace_place& place, const record_call& call) {
  if (run_log.lost || takes_the_scripts_room(run)) return -1;
  const size_t word_limit = (run->flags & whole_words) != 0 ? 0 : shown_word_bytes;
  note_call({&place, call.argv, call.argc, call.status, word_limit});
  size_t n = 0;
  const char* recalled = recall_record(&n);
  if (ring_begin(&writer, run) != 0) return -1;
  if (recalled != nullptr) {
    if (ring_put(&writer, recalled, n) == 0) return ring_end(&writer);
    ring_drop(&writer);
    return -1;
  }
  text_start_into(into_ring);
  text_shorten_words(word_limit);
  int failed = put_trace_record(place, call.argv, call.argc, call.status, *call.facts);
  if (text_finish() != 0 || failed) {
    forget_record();
    ring_drop(&writer);
    return -1;
  }
  keep_record();
  return ring_end(&writer);
}

// The record written here, to the named descriptor or standard error.
int record_to(int descriptor, const trace_run* run, const trace_place& place, const record_call& call) {
  if (take_output(descriptor, descriptor == STDERR_FILENO) != 0) return -1;
  text_start_on(descriptor);
  text_guard(output_may_write);
  text_shorten_words(run != nullptr && (run->flags & whole_words) != 0 ? 0 : shown_word_bytes);
  int failed = put_trace_record(place, call.argv, call.argc, call.status, *call.facts);
  return text_finish() != 0 || failed ? -1 : 0;
}

// The call's record and its counts, for a call in the files traced.
void trace_call(trace_run* run, call_frame* frame, const record_call& call) {
  const unsigned kinds = call.facts->kinds;
  // A run that counts sites without -o takes no records at all, and its
  // calls need not look for COND_TRACE_FD.
  int kept =
      run == nullptr || ((run->flags & no_records) == 0 && (run->only == 0 || (kinds & run->only) != 0));
  int named = kept ? named_descriptor() : unset_descriptor;
  if (named == no_trace) kept = 0;
  run_counts counts = {};
  if (joined.named && run == nullptr) {
    ++pending.untraced;  // neither its record nor its counts can be had
    any_pending = 1;
    return;
  }
  if (run != nullptr) {
    count_call(&counts, kinds);
    add_run_counts(run, counts);
  }
  if (!kept) return;
  char line[decimal_room];
  const trace_place place = place_of_call(frame, line);
  const int written_here = named >= 0 || run == nullptr;
  const int descriptor = named >= 0 ? named : STDERR_FILENO;
  int lost =
      written_here ? record_to(descriptor, run, place, call) != 0 : record_into_run(run, place, call) != 0;
  if (run != nullptr && lost) {
    counts = {};
    counts.lost = 1;
    add_run_counts(run, counts);
  }
}

}  // namespace

void note_unloading() { unloading = 1; }

int traced_call(int argc, char** argv) {
  explanation_replaces_help = 0;  // a call answers as the built-in's
  start_log();
  int status = run_in_process(argc, argv);
  int saved_errno = errno;
  trace_run* run = the_run();
  add_pending(run);
  call_frame frame = frame_of_call();
  // Without a run there is nothing to count and no kind to keep.
  const call_facts facts = facts_of_call(argv, argc, status, run != nullptr);
  if (is_under(run, &frame)) trace_call(run, &frame, {argv, argc, status, &facts});
  if (frame.trap == nullptr && count_call_site(run, &joined.space, status, facts.diagnostic != nullptr,
                                               frame.source, frame.line) < 0) {
    ++pending.uncounted;
    any_pending = 1;
    add_pending(run);
  }
  release_log();
  errno = saved_errno;
  return status;
}
