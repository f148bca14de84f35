// Binary primaries: string, integer and file comparisons.
#pragma once

// Entered with arg_pos at the left operand, or at the "-l" of a left length
// operand, with at least three words left; consumes 3, 4 or 5 words.
int eval_binary();
