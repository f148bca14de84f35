// The full expression grammar, evaluated while it is parsed:
//   expression = and-level { "-o" and-level }
//   and-level  = term { "-a" term }
//   term       = "!" term | "(" expression ")" | primary | word
#pragma once

// Evaluates one expression from arg_pos and leaves the cursor just behind it.
int eval_expr();
