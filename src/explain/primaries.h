// One primary of the record: found by its number or in turn, and written
// as its line of the explanation with the facts below it, on its own.
#pragma once

#include "explain/events.h"
#include "explain/sections.h"

// A primary is the events from its start to its end (a lone word of a
// short form is one event); one that a diagnostic interrupted has no end.
struct primary {
  int number;      // from 1, in the order of evaluation
  int start, end;  // its words; end is -1 while it is not finished
  int value;
  const event* first;  // its events, from first up to last
  const event* last;
};

// The nth event of the kind among the primary's, or null.
const event* find_event(const primary& p, int kind, int nth = 0);

// 1 when the primary is one word read as a string: not "-t" alone, which
// the grammar takes for a terminal check of standard output (only that
// reading records a terminal event).
int is_lone_word(const primary& p);

// The first primary of the record at or behind from, numbered number; the
// event behind it is returned, or null when there is no more.
const event* next_primary(const event* from, int number, primary* p);

// "  [N] WORDS: VALUE, REASON." and the lines of its facts.
void put_primary(const run_view& run, const primary& p);
