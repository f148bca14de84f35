// The events of base/trace.h, recorded for the explanation. Recording never
// changes the run: errno is kept as the run left it, and when the record
// can grow no further it stops and says so (lost) instead of failing the
// run. Only the help and version event ends the run, for cond-explain,
// whose explanation takes the place of their text (explanation_replaces_help),
// and a quiet run's diagnostic (reads_without_diagnostic), which then
// records nothing.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "base/arguments.h"
#include "base/cold_data.h"
#include "base/run_end.h"
#include "base/trace.h"
#include "explain/events.h"
#include "invocation/in_process.h"

event_log run_log = {nullptr, 0, 0, 0};

// Behind the small state that every run writes (base/cold_data.h): a run
// writes only its first events.
COND_COLD_DATA static event first_events[first_log_block];

// A quiet run is under way, and whether it met a diagnostic.
static int quiet = 0;
static int quiet_diagnostic = 0;

void start_log() {
  run_log.count = 0;
  run_log.lost = 0;
}

void release_log_block() {
  if (run_log.events != first_events) free(run_log.events);
  run_log = {nullptr, 0, 0, 0};
}

// A fresh, zeroed event at the end of the record, or null when it is lost.
static event* new_event(int kind) {
  if (run_log.lost || quiet) return nullptr;
  if (run_log.events == nullptr) {
    run_log.events = first_events;
    run_log.capacity = first_log_block;
  }
  if (run_log.count == run_log.capacity) {
    int saved_errno = errno;
    const int wanted = run_log.capacity * 2;
    const size_t bytes = sizeof(event) * static_cast<size_t>(wanted);
    void* wider = nullptr;
    if (run_log.capacity <= INT_MAX / 2 && run_log.events == first_events) {
      wider = malloc(bytes);
      if (wider != nullptr) memcpy(wider, first_events, sizeof first_events);
    } else if (run_log.capacity <= INT_MAX / 2) {
      wider = realloc(run_log.events, bytes);
    }
    errno = saved_errno;
    if (wider == nullptr) {
      run_log.lost = 1;
      return nullptr;
    }
    run_log.events = static_cast<event*>(wider);
    run_log.capacity = wanted;
  }
  event* e = &run_log.events[run_log.count++];
  memset(e, 0, sizeof *e);
  e->kind = kind;
  return e;
}

static void record(int kind, int index, int value) {
  event* e = new_event(kind);
  if (e == nullptr) return;
  e->index = index;
  e->value = value;
}

void trace_rule(int rule) { record(event_rule, arg_pos, rule); }

void trace_primary_start() { record(event_primary_start, arg_pos, 0); }

void trace_primary_end(int value) { record(event_primary_end, arg_pos, value); }

void trace_word(int index, int value) { record(event_word, index, value); }

void trace_keyword() { record(event_keyword, arg_pos, 0); }

void trace_group_closed(int value) { record(event_group_closed, arg_pos - 1, value); }

void trace_lookup(const char* name, int follows_links, int result, const struct stat* record) {
  int failure = errno;
  event* e = new_event(event_lookup);
  if (e == nullptr) return;
  e->text = name;
  e->follows_links = follows_links;
  e->looked_up = record != nullptr;
  e->value = result;
  if (result != 0) {
    e->error = failure;
    return;
  }
  e->file = {record->st_mode, record->st_uid, record->st_gid, record->st_size,
             record->st_mtim, record->st_dev, record->st_ino};
}

void trace_access_superuser(int kind) { record(event_access_superuser, 0, kind); }

void trace_access_bit(long euid, unsigned bit, int granted) {
  event* e = new_event(event_access_bit);
  if (e == nullptr) return;
  e->id = euid;
  e->bit = bit;
  e->value = granted;
}

void trace_group_match(int kind, unsigned gid) {
  event* e = new_event(event_group_match);
  if (e == nullptr) return;
  e->value = kind;
  e->id = gid;
}

void trace_binary(int left, int op, int right) {
  event* e = new_event(event_binary);
  if (e == nullptr) return;
  e->index = left;
  e->number = op;
  e->other = right;
}

// A length's digits live in the comparison's own frame: they are copied
// into the event, and text is left null, since a pointer to that copy
// would dangle once the record grows. A byte count has at most 20 digits.
void trace_integer(int side, int is_length, int negative, const char* digits, size_t length) {
  event* e = new_event(event_integer);
  if (e == nullptr) return;
  e->value = side;
  e->number = is_length;
  e->negative = negative;
  e->length = length;
  if (!is_length) {
    e->text = digits;
    return;
  }
  length = length < sizeof e->spelled ? length : sizeof e->spelled;
  memcpy(e->spelled, digits, length);
  e->length = length;
}

void trace_terminal(int descriptor, int answer) {
  int failure = errno;
  event* e = new_event(event_terminal);
  if (e == nullptr) return;
  e->number = descriptor;
  e->value = answer;
  e->error = answer == 1 ? 0 : failure;
}

void trace_expected(int what, int index) { record(event_expected, index, what); }

void trace_diagnostic(const char* format, const char* argument) {
  if (quiet) {
    quiet_diagnostic = 1;
    end_run(1);
  }
  event* e = new_event(event_diagnostic);
  if (e == nullptr) return;
  e->text = format;
  e->argument = argument;
}

int explanation_replaces_help = 1;

void trace_help_version(int version) {
  record(event_help_version, 0, version);
  if (explanation_replaces_help || quiet) end_run(0);
}

int reads_without_diagnostic(int count, char** words) {
  const int saved_errno = errno;
  char** const list = arg_list;
  const int entries = arg_count, position = arg_pos;
  const char* const name = invocation_name;
  quiet = 1;
  quiet_diagnostic = 0;
  run_in_process(count, words);
  quiet = 0;
  arg_list = list;
  arg_count = entries;
  arg_pos = position;
  invocation_name = name;
  errno = saved_errno;
  return !quiet_diagnostic;
}
