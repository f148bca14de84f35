// The last record, kept for the same call again (record_memo.h). The key
// is every input of the record laid end to end: integers as they are,
// strings behind their length (a null one with a length of its own), so
// that two keys are equal exactly when their inputs are.
#include "trace/record_memo.h"

#include <stdint.h>
#include <string.h>

#include "base/cold_data.h"
#include "explain/events.h"

namespace {

// Calls and records larger than these are made anew each time, so that a
// long-lived shell keeps no more than this of any call.
const size_t key_room = 4096;
const size_t record_room = 8192;

struct memo {
  char key[key_room];
  size_t key_used;
  char record[record_room];
  size_t record_used;
  int kept;  // key and record belong together
};
COND_COLD_DATA memo last;

// The key being made, and whether it is whole.
struct key_builder {
  char bytes[key_room];
  size_t used;
  int fits;
};
COND_COLD_DATA key_builder next;
int noted = 0;  // the noted call may be recalled and kept
int recording = 0;

void add(const void* bytes, size_t n) {
  if (n > key_room - next.used) {
    next.fits = 0;
    next.used = key_room;
    return;
  }
  memcpy(next.bytes + next.used, bytes, n);
  next.used += n;
}

void add_number(long long n) { add(&n, sizeof n); }

// A text behind its length (a null one has a length that no text has),
// copied as its end is looked for: the texts of a call are short, and a
// call of the C library for each costs more than the bytes.
void add_text(const char* text) {
  uint32_t length = UINT32_MAX;
  if (key_room - next.used < sizeof length) {
    next.fits = 0;
    next.used = key_room;
    return;
  }
  char* at = next.bytes + next.used + sizeof length;
  const char* const end = next.bytes + key_room;
  if (text != nullptr) {
    const char* p = text;
    for (; *p != '\0' && at < end; ++p) *at++ = *p;
    if (*p != '\0') {
      next.fits = 0;
      next.used = key_room;
      return;
    }
    length = static_cast<uint32_t>(p - text);
  }
  memcpy(next.bytes + next.used, &length, sizeof length);
  next.used = static_cast<size_t>(at - next.bytes);
}

// The kinds whose explanation looks at the system again.
int looks_at_the_system(int kind) {
  return kind == event_lookup || kind == event_access_superuser || kind == event_access_bit ||
         kind == event_group_match || kind == event_terminal;
}

// An event's fields that its kind uses (the others stay zero): those of
// every kind, an integer's digits, and the texts where there are any.
// Each part's presence is told by what comes before it, so that the key
// reads back one way only.
void add_event(const event& e) {
  const int texts = e.text != nullptr || e.argument != nullptr;
  const int numbers[] = {e.kind, e.index, e.value, e.number, e.other, e.negative, texts};
  add(numbers, sizeof numbers);
  if (e.kind == event_integer) {
    add_number(static_cast<long long>(e.length));
    add(e.spelled, sizeof e.spelled);
  }
  if (texts) {
    add_text(e.text);
    add_text(e.argument);
  }
}

}  // namespace

int note_call(const recalled_call& call) {
  noted = 0;
  recording = 0;
  if (run_log.lost) return 0;
  for (int i = 0; i < run_log.count; ++i)
    if (looks_at_the_system(run_log.events[i].kind)) return 0;
  next.used = 0;
  next.fits = 1;
  add_number(call.status);
  add_number(call.count);
  add_number(static_cast<long long>(call.word_limit));
  const trace_place& p = *call.place;
  const char* const place[] = {p.file, p.line, p.function, p.caller_file, p.caller_line, p.trap, p.from_trap};
  for (const char* text : place) add_text(text);
  for (int i = 0; i < call.count; ++i) add_text(call.words[i]);
  add_number(run_log.count);
  for (int i = 0; i < run_log.count; ++i) add_event(run_log.events[i]);
  noted = next.fits;
  return noted;
}

const char* recall_record(size_t* n) {
  if (!noted || !last.kept || last.key_used != next.used || memcmp(last.key, next.bytes, next.used) != 0)
    return nullptr;
  *n = last.record_used;
  return last.record;
}

void add_to_record(const char* bytes, size_t n) {
  if (!noted) return;
  if (!recording) {
    recording = 1;
    last.kept = 0;
    last.record_used = 0;
  }
  if (n > record_room - last.record_used) {
    noted = 0;
    return;
  }
  memcpy(last.record + last.record_used, bytes, n);
  last.record_used += n;
}

void keep_record() {
  if (!noted) {
    forget_record();
    return;
  }
  memcpy(last.key, next.bytes, next.used);
  last.key_used = next.used;
  last.kept = 1;
  noted = 0;
  recording = 0;
}

void forget_record() {
  last.kept = 0;
  noted = 0;
  recording = 0;
}
