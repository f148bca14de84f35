// The full expression grammar, evaluated while it is parsed:
//   expression = and-level { "-o" and-level }
//   and-level  = term { "-a" term }
//   term       = "!" term | "(" expression ")" | primary | word
#pragma once

// Evaluates one expression from arg_pos and leaves the cursor just behind it.
int eval_expr();

// The primary at a word of "-" and one more byte (is_dash_letter): the
// unary primary of that letter, or, when the byte is no unary operator
// letter, the diagnostic that names the word.
int eval_dash_word();

// Gives back the heap block that a nesting deeper than the inline slots
// took, for a host that runs many times in one long-lived process (the
// program ends instead, and never calls it).
void release_nesting_slots();
