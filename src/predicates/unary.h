// Unary primaries: file checks, the terminal check "-t", "-n" and "-z".
#pragma once

// Entered with arg_pos at the operator word ("-" and a unary letter);
// consumes the operator and its operand (none or one for "-t").
int eval_unary();
