// The checks trace_record_fuzzer makes of one record of cond-trace, given
// only what the call was (its place, its words, its status) and the text:
// - no NUL byte;
// - the header: the place and the name as they are, then each word quoted
//   for the shell, which read back as the shell reads it
//   (tests/support/shell_word_reader.h) gives the same bytes, one word
//   each (a word longer than the call's limit: its first bytes so, then
//   "...(N bytes)" with its whole length); then " -> ", a verdict that
//   fits the status, and the status;
// - every line ends with a newline, and every line below the header
//   stands behind the record's margin, so that a record longer than the
//   text's buffer comes out whole, however its flushes fall;
// - the kinds the call was counted as (the trace's --only and its closing
//   line): malformed exactly when the verdict is, false exactly when the
//   verdict is, and a surprising call has a primary's line in its record.
// Kept apart from the call that makes the record, so that a change of how
// the record is asked for leaves the checks as they are.
#pragma once

#include <string>
#include <vector>

struct traced_call {
  std::string file, line;
  bool in_function = false;
  std::string function;
  std::vector<std::string> words;  // entry 0 the name it was called by
  int status = 0;
  size_t shown_limit = 0;  // words longer are shortened in the header; 0: whole
  unsigned kinds = 0;      // what kinds_of_call made of it (call_* bits)
};

// Empty when the record passes; otherwise what is wrong with it.
std::string trace_record_problem(const std::string& record, const traced_call& call);
