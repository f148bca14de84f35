// Unary primaries: file checks, the terminal check "-t", "-n" and "-z".
#pragma once

// Entered with arg_pos at the operator word ("-" and a unary letter);
// consumes the operator and its operand (none or one for "-t").
int eval_unary();

// Set by a host whose process is the one that would start the program (the
// shell): tells a descriptor that only the host has, one that the program
// it started would not get (a copy the shell keeps close-on-exec while a
// redirection applies), which "-t" then counts as not open. The program
// leaves it null.
extern int (*is_host_only_descriptor)(int descriptor);
