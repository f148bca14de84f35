// The parts of an explanation, in the order they are written, over the
// record of the run (events.h) and the vector it had.
#pragma once

#include "explain/events.h"
#include "explain/structure.h"

struct run_view {
  char* const* words;       // the run's vector: entry 0 is "cond" or "["
  int count;                // its entries, entry 0 included
  int status;               // the exit status the run ended with
  const event* diagnostic;  // the diagnostic written, or null
  const tree* structure;    // the grouping, when the run had one
  int brief;                // 1 for a trace record: only the facts that the
                            // words and the primary's own line do not give
};

// The diagnostic the run wrote, or null.
const event* diagnostic_of_run();

// The index behind the last expression word (the "]" of the bracket form
// takes no part). Expression words count from 1, so a word's index is its
// place among them.
int end_of_expression(const run_view& run);

// "Words:" and "Read:": the words, the form and the rules that took them,
// and the structure as the grammar grouped it.
void put_reading(const run_view& run);

// "Primaries:": each primary with its operands, its value and its facts.
void put_primaries(const run_view& run);

// "Combined:": what the connectives made of the values.
void put_combination(const run_view& run);

// "Malformed:": the diagnostic, the words marked where it was found, and
// what was expected there.
void put_malformed(const run_view& run);

// "Result:": the value and the exit status.
void put_result(const run_view& run);
