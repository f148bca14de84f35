// The last record a traced bash made, kept for the next call that would
// make the same one: a loop that makes the same test at the same place
// with the same words makes the same record each time, and the record
// costs more than the rest of the call.
//
// A record is a function of the call's place, its words, its status, how
// long words may be shown and the run's record of events (explain/events.h),
// with one exception: the explanation of a file lookup, a terminal or an
// access check looks at the system again (links, ids), whose answers may
// change between two calls. So a call is recalled only when none of its
// events is of those kinds, and when all the rest is byte for byte the
// last call's; everything that the record is made of is in the key.
#pragma once

#include <stddef.h>

#include "trace/loadable/trace_record.h"

// The call just run, as its record would be made.
struct recalled_call {
  const trace_place* place;
  char* const* words;
  int count;
  int status;
  size_t word_limit;  // text_shorten_words'
};

// The call's key made, for recall_record and keep_record; 0 when the call
// cannot be recalled (its events look at the system, or it is too large).
int note_call(const recalled_call& call);

// The last record's bytes when the noted call would make it again (their
// count in *n), or null.
const char* recall_record(size_t* n);

// The record being made of the noted call, piece by piece, and then kept
// (keep_record) or given up (forget_record, also when it failed).
void add_to_record(const char* bytes, size_t n);
void keep_record();
void forget_record();
