// The texts that eval and bash -c run (shell_texts.h). bash's input
// streams are its parser's own, which its installed headers do not
// declare: the current one (bash_input) and the stack of those it was
// pushed over (stream_list), each saved with the line bash was at when the
// stream above it was pushed. Their layout is bash 5's.
#include <stdio.h>

extern "C" {
#include <loadables.h>
// bash's own, which its installed headers do not declare: the line being
// executed, and the input streams.
extern int executing_line_number(void);
enum input_stream_type { stream_none, stream_stdin, stream_file, stream_string, stream_buffered };
union input_stream_place {
  FILE* file;
  char* string;
  int buffered_fd;
};
struct input_stream {
  input_stream_type type;
  char* name;
  input_stream_place location;
  void* getter;
  void* ungetter;
};
struct stream_saver {
  stream_saver* next;
  input_stream bash_input;
  int line;
  void* bstream;
};
extern input_stream bash_input;
extern stream_saver* stream_list;
}

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace/loadable/coverage_call.h"
#include "trace/loadable/shell_arrays.h"
#include "trace/loadable/shell_texts.h"
#include "trace/loadable/site_table.h"
#include "trace/loadable/text_frames.h"
#include "trace/loadable/text_sites.h"
#include "trace/shared/fork_places.h"
#include "trace/shared/trace_run.h"

namespace {

// ---- the streams

// Stream i of the stack: 0 the current one, and the line bash was at when
// it was pushed (or -1 for the last).
const input_stream* stream_at(int i, long* pushed_at) {
  const input_stream* stream = &bash_input;
  const stream_saver* saver = stream_list;
  for (int k = 0; k < i; ++k) {
    if (saver == nullptr) return nullptr;
    stream = &saver->bash_input;
    saver = saver->next;
  }
  *pushed_at = saver != nullptr ? saver->line : -1;
  return stream;
}

// A substitution's text goes on with the line numbers of the text it
// stands in.
int goes_on(const input_stream* s) {
  return s->name != nullptr &&
         (STREQ(s->name, "command substitution") || STREQ(s->name, "process substitution"));
}

// The innermost stream of a text at or after i, past substitutions: its
// index, its kind and the line it was pushed at; -1 where the stream
// reached is no text's (a file's, a trap's) or there is none.
int text_stream(int i, text_kind* kind, long* pushed_at) {
  for (;; ++i) {
    const input_stream* s = stream_at(i, pushed_at);
    if (s == nullptr || s->name == nullptr) return -1;
    if (goes_on(s)) continue;
    if (STREQ(s->name, "eval")) {
      *kind = text_of_eval;
      return i;
    }
    if (STREQ(s->name, "-c") && command_execution_string != nullptr) {
      *kind = text_of_command;
      return i;
    }
    return -1;
  }
}

// ---- the place of -c

// The place of the fork that this bash's -c came from, when a traced bash
// noted it.
struct command_place {
  int known;
  fork_place place;
  int asked;  // the path of its file was looked up, into path
  char* path;
};
command_place started_from = {};

fork_place* places = nullptr;  // the run's table of fork places, while watching
const trace_run* watched = nullptr;
site_space* watched_space = nullptr;

const char* command_path() {
  if (!started_from.asked && started_from.place.path != 0) {
    // Read once the counting is on, at the first call.
    const char* path = path_of_entry(uint64_t{started_from.place.path} * 8);
    started_from.path = path != nullptr ? strdup(path) : nullptr;
  }
  started_from.asked = 1;
  return started_from.path;
}

// ---- the place of a call

const long most_callers = 16;

struct call_frames {
  const char* source;  // BASH_SOURCE's first entry, or null
  text_frame callers[most_callers];
  size_t count;
};

// The call's frames: its source (BASH_SOURCE's first entry, which the
// call has read already) and the places its frame was called from,
// BASH_SOURCE's entries from 1 with BASH_LINENO's from 0.
void frames_of_call(call_frames* f, const char* source) {
  SHELL_VAR* sources = find_variable("BASH_SOURCE");
  SHELL_VAR* lines = find_variable("BASH_LINENO");
  f->source = source;
  f->count = 0;
  for (long i = 1; i <= most_callers; ++i) {
    const char* caller = array_entry(sources, i);
    const char* line = array_entry(lines, i - 1);
    if (caller == nullptr || line == nullptr) break;
    f->callers[f->count++] = {caller, strtol(line, nullptr, 10)};
  }
}

// The last place asked for, by what it was made from: a loop asks for the
// same again and again.
struct remembered {
  frames_text key;
  uint64_t entry;
  call_place result;
};
remembered last = {};
remembered scratch = {};  // the room the next key is made in

void add_key_text(frames_text* key, const char* text) {
  add_frame_bytes(key, text != nullptr ? text : "", text != nullptr ? strlen(text) + 1 : 1);
}

call_place answer_of(int found) { return found > 0 ? in_text : found == 0 ? in_text_of_nobody : text_lost; }

call_place place_of(int at, const call_frames& frames, uint64_t* entry, int depth);

// The entry of the place of a call under the text whose stream is at i,
// and under the texts below it. The origin's strings are the shell's.
call_place entry_of_text(int i, text_kind kind, long pushed_at, const call_frames& frames, uint64_t* entry,
                         int depth) {
  long unused = 0;
  const input_stream* s = stream_at(i, &unused);
  text_origin origin = {
      kind,         0,  1, pushed_at, nullptr, frames.source, get_string_value("PWD"), frames.callers,
      frames.count, "", 0};
  if (kind == text_of_eval) {
    origin.base = pushed_at;
    if (s->type == stream_string && s->location.string != nullptr) origin.rest = s->location.string;
  } else {
    origin.rest = command_execution_string;
    origin.line = 0;
    if (started_from.known) {
      origin.line = started_from.place.line;
      origin.path = command_path();
      origin.container = uint64_t{started_from.place.text} * 8;
    }
  }
  origin.rest_length = strlen(origin.rest);
  if (kind == text_of_eval && depth < 16) {  // the text under this one, when it is one
    uint64_t below = 0;
    if (place_of(i + 1, frames, &below, depth + 1) == in_text) origin.container = below;
  }
  return answer_of(text_entry_of(origin, entry));
}

// The place of a call under the streams from i on.
call_place place_of(int at, const call_frames& frames, uint64_t* entry, int depth) {
  text_kind kind = text_of_eval;
  long pushed_at = 0;
  const int i = text_stream(at, &kind, &pushed_at);
  if (i < 0) return in_file;
  return entry_of_text(i, kind, pushed_at, frames, entry, depth);
}

// What the place is made from, as a key: the streams' kinds, lines and
// unread parts, the call's frames and the current directory.
int key_of_call(const call_frames& frames, frames_text* key) {
  key->n = 0;
  key->failed = 0;
  for (int i = 0;; ++i) {
    long pushed_at = 0;
    const input_stream* s = stream_at(i, &pushed_at);
    if (s == nullptr) break;
    add_key_text(key, s->name);
    add_frame_bytes(key, &pushed_at, sizeof pushed_at);
    const char* rest = s->type == stream_string ? s->location.string : nullptr;
    add_key_text(key, rest);
    if (s->name != nullptr && !goes_on(s) && strcmp(s->name, "eval") != 0) break;
  }
  add_key_text(key, frames.source);
  for (size_t i = 0; i < frames.count; ++i) {
    add_key_text(key, frames.callers[i].source);
    add_frame_bytes(key, &frames.callers[i].line, sizeof frames.callers[i].line);
  }
  add_key_text(key, get_string_value("PWD"));
  return key->failed ? -1 : 0;
}

// ---- the places of forks

// Computed in the parent, before the fork, so that a place's entry is
// made once for all its forks; written by the child.
fork_place forking = {};

void before_fork() {
  forking = {};
  // A fork may come before the first test: the counting starts here then.
  if (places == nullptr || count_sites_for(watched, watched_space) != 0) return;
  const long line = executing_line_number();
  const char* source = array_entry(find_variable("BASH_SOURCE"), 0);
  uint64_t entry = 0;
  const call_place where = text_of_call(source, &entry);
  if (where == in_text) {
    forking.text = static_cast<uint32_t>(entry / 8);
  } else if (where == in_file) {
    forking.path = static_cast<uint32_t>(path_entry_of(source, get_string_value("PWD")) / 8);
  }
  forking.line = static_cast<uint32_t>(line < 0 ? 0 : line);
  forking.parent = static_cast<uint32_t>(getpid());
}

void after_fork_in_child() {
  if (places != nullptr && (forking.text != 0 || forking.path != 0))
    note_fork_place(places, static_cast<uint32_t>(getpid()), forking);
}

int handlers_set = 0;

}  // namespace

void watch_texts(trace_run* run, site_space* space) {
  places = run_fork_places(run);
  if (places == nullptr) return;
  watched = run;
  watched_space = space;
  if (!handlers_set) handlers_set = pthread_atfork(before_fork, nullptr, after_fork_in_child) == 0;
  started_from = {};
  fork_place place;
  if (command_execution_string != nullptr &&
      find_fork_place(places, static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getppid()), &place))
    started_from = {1, place, 0, nullptr};
}

void stop_watching_texts() {
  places = nullptr;
  watched = nullptr;
  watched_space = nullptr;
  free(started_from.path);
  started_from = {};
  free(last.key.bytes);
  last = {};
  free(scratch.key.bytes);
  scratch = {};
}

call_place text_of_call(const char* source, uint64_t* entry) {
  // A file being read, the common case, is no text's. (A subshell's
  // stream is of no type, its name kept.)
  if (bash_input.type == stream_buffered || bash_input.type == stream_file) return in_file;
  text_kind kind = text_of_eval;
  long pushed_at = 0;
  if (text_stream(0, &kind, &pushed_at) < 0) return in_file;
  call_frames frames;
  frames_of_call(&frames, source);
  // The key is made in the room of the one before, which the last one's
  // takes when it differs.
  if (key_of_call(frames, &scratch.key) != 0) return text_lost;
  const size_t n = scratch.key.n;
  if (last.key.bytes != nullptr && last.key.n == n && memcmp(last.key.bytes, scratch.key.bytes, n) == 0) {
    *entry = last.entry;
    return last.result;
  }
  const call_place where = place_of(0, frames, entry, 0);
  const remembered kept = last;
  last = {scratch.key, *entry, where};
  scratch = {kept.key, 0, in_file};
  return where;
}
