// Integer operands. Values are exact at any size: an integer word is kept
// as its sign and its decimal digits, so nothing wraps or overflows.
#pragma once

#include <stddef.h>

struct integer_value {
  int negative;        // 1 for a value below zero; never set for zero
  const char* digits;  // most significant first, no leading zeros
  size_t length;       // number of digits; 0 for the value zero
  char spelled[24];    // the digits of a byte count, when the value is one
};

// 1 when the whole word is an integer word: blanks (space, tab), an optional
// sign directly before one or more decimal digits, blanks. The value is
// stored into result when one is given (zero when the word is rejected).
int parse_integer(const char* word, integer_value* result);

// The value of a "-l" operand: the word's length in bytes.
void length_value(const char* word, integer_value* result);

// -1, 0 or 1 as a is less than, equal to or greater than b.
int compare_integers(const integer_value* a, const integer_value* b);

// The value as a descriptor number, or -1 when it is outside the range of int.
int descriptor_number(const integer_value* value);

// Reports "integer expression expected CONTEXT" and ends the process.
[[noreturn]] void integer_expected(const char* context);
