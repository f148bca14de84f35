// A second option scanner for scanner_fuzzer to run in lockstep with the
// program's: written from the scanner's rules step by step, with its own
// state, so that each call's result, argument, word index, offending
// character, index_out, stored value and the order of the list can be
// compared after every call. It prints nothing.
#pragma once

#include "options/scanner.h"

struct scanner_reference {
  // The caller-visible state, as the program's scanner keeps it.
  char* optarg = nullptr;
  int optind = 0;
  int optopt = '?';

  int scan(int count, char** list, const char* option_chars, const options::long_option_entry* table,
           int* index_out, bool single_dash);

 private:
  enum order { stop_at_operand, operands_last, operands_in_place };
  const char* rest_ = nullptr;  // the rest of the current option word
  order order_ = operands_last;
  int start_ = 1, end_ = 1;  // the skipped operands not yet moved
  void start_scan(const char* option_chars);
  void rotate(char** list);
  int long_option(int count, char** list, const char* chars, const options::long_option_entry* table,
                  int* index_out, bool single_dash, bool* as_short);
  int short_option(int count, char** list, const char* chars);
};
