// The primaries as the reference evaluator answers them: each one a plain
// function of its words, asked of the file system and the process's ids
// and descriptors at the time of the call. Written from the rules of the
// primaries, not from the program's code.
#pragma once

#include <string>
#include <string_view>

// An integer word: blanks, an optional sign directly before the digits,
// decimal digits, blanks. Its value is kept exact: the sign and the digits
// without leading zeros ("-0" is zero, not negative).
struct reference_integer {
  bool negative = false;
  std::string digits;
};
bool reference_integer_word(std::string_view word, reference_integer* value);
reference_integer reference_length(std::string_view word);
int reference_order(const reference_integer& a, const reference_integer& b);  // -1, 0 or 1
// The truth of "a OP b" for an integer comparison, given the order of a and b.
bool reference_compares(std::string_view op, int order);

// "-" and a letter that names a unary primary.
bool reference_is_unary_letter(char letter);

// A file check of a unary primary (every letter but "t", "n" and "z").
bool reference_file_check(char letter, const std::string& name);

// "-t": the descriptor is a terminal. A value no descriptor can have is none.
bool reference_terminal(const reference_integer& descriptor);

// "-nt" (1) and "-ot" (-1): the order of the two modification times, to
// the nanosecond; false when either file cannot be looked up.
bool reference_times_in_order(const std::string& left, const std::string& right, int order);

// "-ef": the same device and inode; false when either cannot be looked up.
bool reference_same_file(const std::string& left, const std::string& right);
