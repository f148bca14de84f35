// The general option scanner: short options declared in an option string,
// long options declared in a table, and what becomes of the operands.
// Callers call one of the three entry points again and again over one list
// until it returns -1, then take list[optind] .. list[count - 1] as operands.
//
// Everything lives in namespace options so that the scanner's variables never
// meet the C library's variables of the same names.
#pragma once

namespace options {

// How a long option takes its argument.
constexpr int argument_none = 0;      // "--name=value" is refused
constexpr int argument_required = 1;  // from "=value" or else the next word
constexpr int argument_optional = 2;  // only from "=value"; any other value acts alike

// One entry of a long-option table; a null long_name ends the table.
struct long_option_entry {
  const char* long_name;  // the name without its dashes
  int argument_rule;      // argument_none, argument_required or argument_optional
  int* result_target;     // when not null, receives result_value and the call returns 0
  int result_value;       // the result (or stored value) when this option is found
};

// Caller-visible state.
extern char* optarg;  // argument of the option just returned, or the operand in place
extern int optind;    // next word to scan; 0 makes the next call start afresh
extern int opterr;    // diagnostics on standard error while non-zero
extern int optopt;    // the offending character of a short-option error

// Puts every variable of the scanner, the caller-visible ones included,
// back to its value at program start.
void reset_scanner();

// Short options only.
int scan_options(int count, char** list, const char* option_chars);

// Short options and long options written with two dashes.
int scan_options_long(int count, char** list, const char* option_chars, const long_option_entry* long_table,
                      int* index_out);

// As scan_options_long; a word with one dash may also name a long option.
int scan_options_single_dash(int count, char** list, const char* option_chars,
                             const long_option_entry* long_table, int* index_out);

}  // namespace options
