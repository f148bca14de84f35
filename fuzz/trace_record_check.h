// The checks trace_record_fuzzer makes of one record of cond-trace, given
// only what the call was (its place, its words, its status) and the text:
// - no NUL byte;
// - the header: the place and the name as they are, then each word quoted
//   for the shell, which read back as the shell reads it
//   (tests/support/shell_word_reader.h) gives the same bytes, one word
//   each; then " -> ", a verdict that fits the status, and the status;
// - every line ends with a newline, and every line below the header
//   stands behind the record's margin, so that a record longer than the
//   text's buffer comes out whole, however its flushes fall.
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
};

// Empty when the record passes; otherwise what is wrong with it.
std::string trace_record_problem(const std::string& record, const traced_call& call);
